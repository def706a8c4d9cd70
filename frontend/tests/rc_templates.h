// Reads the dialog templates out of the installer's resource script, so tests can
// check them against the page tables and build the stand-in pages from the very
// controls the installer ships.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RcControl {
  std::string text;                 // control text; "#112" for a numeric (bitmap) text
  int32_t id;                       // control id, -1 for none
  std::string window_class;         // "Static", "Edit", "Button", "msctls_progress32"
  std::vector<std::string> styles;  // style names as written, macros expanded
  int32_t x, y, width, height;      // dialog units

  bool HasStyle(const std::string& name) const;
};

struct RcDialog {
  int32_t id;                       // template id
  int32_t width, height;            // frame size in dialog units
  std::vector<std::string> styles;  // frame styles, macros expanded
  int32_t font_size;                // FONT size
  std::string font_name;            // FONT face
  std::vector<RcControl> controls;  // in script order

  bool HasStyle(const std::string& name) const;
  const RcControl* Find(int32_t control_id) const;
};

struct RcResource {
  int32_t id;         // resource id
  std::string type;   // BITMAP, ICON, TEXT ...
  std::string file;   // file name as written
};

struct RcScript {
  std::vector<RcDialog> dialogs;      // every DIALOGEX
  std::vector<RcResource> resources;  // single-line file resources
  std::string error;                  // empty when the script parsed
  std::vector<std::string> lines;     // the raw script, for version block checks
};

// Parses the script text. Only the forms the installer's script uses are known.
RcScript ParseRcScript(const std::string& text);
// resources/installer.rc of the source tree (ZELNAR_SOURCE_DIR, else the build's idea).
std::string SourcePath(const std::string& relative);
RcScript LoadInstallerScript();
// Registers every dialog of the script with the POSIX stand-in pages.
void RegisterScriptTemplates(const RcScript& script);

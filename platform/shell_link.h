// Shell links (.lnk files). Win32 goes through the shell's link object (COM:
// IShellLinkA and IPersistFile). POSIX has no shell, so it writes and reads the
// documented .lnk binary layout itself (shell_link_format.h), and the files of the
// two sides can be read by each other.
#pragma once

#include <cstdint>

constexpr int32_t LINK_TEXT_CAPACITY = 1024;

// The fields of a shell link that the installer writes and reads back.
struct ShellLinkText {
  char description[LINK_TEXT_CAPACITY];  // shown as the link's comment
  char icon_path[LINK_TEXT_CAPACITY];    // file holding the icon; empty = the target's own
  int32_t icon_index;                    // icon number within icon_path
  char target[LINK_TEXT_CAPACITY];       // program the link starts
  char working_dir[LINK_TEXT_CAPACITY];  // directory the program starts in
  char arguments[LINK_TEXT_CAPACITY];    // command-line arguments given to the program
};

// CoInitialize / CoUninitialize for the calling thread around a batch of link
// operations; nothing on POSIX. Each Begin is matched by one End.
void BeginShellLinks();
void EndShellLinks();

// Loads the link file link_path into text. Returns 1 when it was a readable shell
// link, else 0; text is emptied first either way.
int32_t LoadShellLink(const char* link_path, ShellLinkText* text);
// Writes text as the shell link file link_path, replacing any file of that name.
// Returns 1 when the file was saved.
int32_t SaveShellLink(const char* link_path, const ShellLinkText* text);

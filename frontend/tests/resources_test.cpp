// The resource script against the installer's page tables: frame, every control's
// id, text, class, style and place, and the files it compiles in (licence text,
// side picture, icon, version block).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/page_controls.h"
#include "frontend/state.h"
#include "frontend/tests/rc_templates.h"

namespace {

// Reads a source file whole; a missing or unreadable file yields an empty vector, which the checks
// below treat as absent.
std::vector<uint8_t> ReadSource(const std::string& relative) {
  std::ifstream file(SourcePath(relative), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Little-endian read of four bytes; the top byte is widened to uint32_t before its shift so bit 31
// never goes through a signed int. The caller keeps at + 3 inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// One control as the page code relies on it; id -1 marks an unnamed static, which is then matched
// by its text instead.
struct ExpectedControl {
  int32_t page;
  int32_t id;
  const char* window_class;
  const char* text;
  int32_t x, y, width, height;
  std::vector<std::string> styles;  // styles that must be present
};

const char* const GREETING =
    "Welcome to the Zelnar File installer. To proceed, locate your Quake 3 Arena directory and then click "
    "\"&Install\".";
const char* const INSTRUCTION =
    "Please read the following license. If you agree to the terms and conditions, click \"A&ccept\" to "
    "continue.";

// Entries are grouped by template id, and control ids repeat across templates: 1017 is a checkbox
// on 101 but the licence box on 104, so each entry names its page.
const std::vector<ExpectedControl>& ExpectedControls() {
  static const std::vector<ExpectedControl> controls = {
      {101, -1, "Static", GREETING, 55, 7, 210, 20, {}},
      {101, 1006, "Edit", "", 55, 37, 155, 12, {"WS_BORDER", "ES_AUTOHSCROLL"}},
      {101, 1007, "Button", "Browse", 220, 36, 45, 15, {"BS_PUSHBUTTON"}},
      {101, 1017, "Button", "Add shortcuts to the start menu.", 55, 52, 116, 10, {"BS_AUTOCHECKBOX"}},
      {101, 1016, "Button", "Place shortcuts on the desktop.", 55, 65, 116, 10, {"BS_AUTOCHECKBOX"}},
      {101, 1015, "Button", "Check for online updates during the installation.", 55, 78, 165, 10, {"BS_AUTOCHECKBOX"}},
      {101, 1005, "Static", "Checking archive integrity...", 55, 90, 210, 10, {"SS_LEFT"}},
      {101, 1001, "msctls_progress32", "", 55, 102, 210, 10, {"WS_BORDER"}},
      {101, 1002, "Button", "&Install", 210, 114, 55, 15, {"BS_PUSHBUTTON", "WS_DISABLED"}},
      {102, 1008, "Static", "", 55, 7, 210, 50, {"SS_CENTER"}},
      {102, 1005, "Static", "", 55, 89, 210, 10, {"SS_LEFT"}},
      {102, 1001, "msctls_progress32", "", 55, 102, 210, 10, {"WS_BORDER"}},
      {102, 1003, "Button", "&Abort Install", 210, 114, 55, 15, {"BS_PUSHBUTTON"}},
      {103, 1012, "Edit", "", 55, 7, 210, 65, {"ES_MULTILINE", "ES_READONLY", "ES_AUTOVSCROLL"}},
      {103, 1014, "Button", "Open readme after closing installer.", 55, 85, 126, 10, {"BS_AUTOCHECKBOX"}},
      {103, 1009, "Button", "&Go to web-site", 55, 97, 100, 15, {"BS_PUSHBUTTON"}},
      {103, 1010, "Button", "&Check for updates.", 165, 97, 100, 15, {"BS_PUSHBUTTON"}},
      {103, 1013, "Button", "&Finish", 210, 114, 55, 15, {"BS_PUSHBUTTON"}},
      {104, -1, "Static", INSTRUCTION, 55, 7, 210, 17, {}},
      {104, 1017, "Edit", "", 55, 25, 210, 87,
       {"ES_MULTILINE", "ES_READONLY", "WS_BORDER", "WS_VSCROLL", "ES_AUTOVSCROLL", "ES_WANTRETURN"}},
      {104, 1003, "Button", "&Abort Install", 153, 114, 55, 15, {"BS_PUSHBUTTON"}},
      {104, 1016, "Button", "A&ccept", 210, 114, 55, 15, {"BS_PUSHBUTTON"}},
  };
  return controls;
}

class ResourceScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test parses the script afresh; an unreadable script or a bad DIALOGEX or CONTROL line
    // stops the test here.
    script_ = LoadInstallerScript();
    ASSERT_EQ(script_.error, "");
  }
  const RcDialog* Dialog(int32_t id) const {
    for (const RcDialog& d : script_.dialogs) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
  RcScript script_;  // resources/installer.rc, parsed
};

// All four templates must share a 271 by 135 dialog-unit frame in 8-point MS Sans Serif with the
// same frame styles, with DS_3DLOOK on the progress and finish pages only. Each template's first
// control must be the side picture, which the control count in the next test subtracts.
TEST_F(ResourceScriptTest, FourPagesShareTheFrame) {
  ASSERT_EQ(script_.dialogs.size(), 4u);
  for (int32_t page : {PAGE_WELCOME, PAGE_PROGRESS, PAGE_FINISH, PAGE_LICENSE}) {
    SCOPED_TRACE(page);
    const RcDialog* d = Dialog(page);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, 271);
    EXPECT_EQ(d->height, 135);
    EXPECT_EQ(d->font_size, 8);
    EXPECT_EQ(d->font_name, "MS Sans Serif");
    for (const char* style : {"WS_POPUP", "WS_CAPTION", "WS_SYSMENU", "WS_MINIMIZEBOX", "DS_MODALFRAME", "DS_CENTER"}) {
      EXPECT_TRUE(d->HasStyle(style)) << style;
    }
    const bool three_d = page == PAGE_PROGRESS || page == PAGE_FINISH;
    EXPECT_EQ(d->HasStyle("DS_3DLOOK"), three_d);
    // The side picture: bitmap 112 in a sunken picture control.
    ASSERT_FALSE(d->controls.empty());
    const RcControl& picture = d->controls.front();
    EXPECT_EQ(picture.text, "#112");
    EXPECT_EQ(picture.window_class, "Static");
    EXPECT_TRUE(picture.HasStyle("SS_BITMAP"));
    EXPECT_TRUE(picture.HasStyle("SS_SUNKEN"));
    EXPECT_EQ((std::vector<int32_t>{picture.x, picture.y, picture.width, picture.height}),
              (std::vector<int32_t>{5, 8, 44, 119}));
  }
  // No caption in the templates: SetPage titles every page.
  for (const std::string& line : script_.lines) EXPECT_EQ(line.find("CAPTION \""), std::string::npos) << line;
}

TEST_F(ResourceScriptTest, EveryControlAsThePagesExpectIt) {
  size_t checked = 0;
  for (const ExpectedControl& e : ExpectedControls()) {
    SCOPED_TRACE(std::to_string(e.page) + "/" + std::to_string(e.id) + " " + e.text);
    const RcDialog* d = Dialog(e.page);
    ASSERT_NE(d, nullptr);
    const RcControl* c = nullptr;
    // Every candidate is scanned, so the last match wins; for id -1 the text must match too, since
    // several unnamed statics share that id.
    for (const RcControl& candidate : d->controls) {
      if (candidate.id == e.id && (e.id != -1 || candidate.text == e.text)) c = &candidate;
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->window_class, e.window_class);
    EXPECT_EQ(c->text, e.text);
    EXPECT_EQ((std::vector<int32_t>{c->x, c->y, c->width, c->height}),
              (std::vector<int32_t>{e.x, e.y, e.width, e.height}));
    // Every listed control must be visible, and one whose entry does not list WS_DISABLED must not
    // carry it, so only the Install button starts disabled.
    EXPECT_TRUE(c->HasStyle("WS_VISIBLE"));
    for (const std::string& style : e.styles) EXPECT_TRUE(c->HasStyle(style)) << style;
    if (std::find(e.styles.begin(), e.styles.end(), "WS_DISABLED") == e.styles.end()) {
      EXPECT_FALSE(c->HasStyle("WS_DISABLED"));
    }
    ++checked;
  }
  // Nothing beyond the expected controls and the pictures.
  size_t in_script = 0;
  // Each dialog drops its one picture from the count; equality with the number checked leaves no
  // room for an unlisted control, given each entry matched a different control.
  for (const RcDialog& d : script_.dialogs) in_script += d.controls.size() - 1;
  EXPECT_EQ(in_script, checked);
  // The finish page's outcome box has no border.
  EXPECT_FALSE(Dialog(PAGE_FINISH)->Find(CONTROL_OUTCOME)->HasStyle("WS_BORDER"));
}

TEST_F(ResourceScriptTest, FileResourcesAndVersionBlock) {
  struct {
    int32_t id;
    const char* type;
  } expected[] = {{RESOURCE_SIDE_PICTURE, "BITMAP"}, {RESOURCE_ICON, "ICON"}, {RESOURCE_LICENSE_TEXT, "TEXT"}};
  for (const auto& e : expected) {
    bool found = false;
    for (const RcResource& r : script_.resources) {
      // Found only when the script names the id with the right type and the file it names under
      // resources/ has at least one byte.
      if (r.id == e.id && r.type == e.type) found = !ReadSource("resources/" + r.file).empty();
    }
    EXPECT_TRUE(found) << e.id << " " << e.type;
  }
  int versions = 0;
  for (const std::string& line : script_.lines) {
    // The raw lines are compared as text, so both version lines must match exactly, spacing
    // included.
    if (line == "FILEVERSION 1, 0, 0, 0" || line == "PRODUCTVERSION 1, 0, 0, 0") ++versions;
  }
  EXPECT_EQ(versions, 2);
}

// The licence must be 6000 to 12000 bytes of ASCII with no NUL byte, every LF preceded by CR,
// every CR followed by LF, and more than 50 line ends; a file ending in a lone CR fails the CR
// check.
TEST(ResourceFiles, LicenceIsPlainCrLfTextOfAboutEightKilobytes) {
  const std::vector<uint8_t> text = ReadSource("resources/license.txt");
  EXPECT_GE(text.size(), 6000u);
  EXPECT_LE(text.size(), 12000u);
  size_t line_ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_NE(text[i], 0) << "zero byte at " << i;
    ASSERT_LT(text[i], 0x80) << "non-ASCII byte at " << i;
    if (text[i] == '\n') {
      ASSERT_GT(i, 0u);
      ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
      ++line_ends;
    }
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_GT(line_ends, 50u);
}

TEST(ResourceFiles, SidePictureIsAnUncompressedBitmapOfThePictureSize) {
  const std::vector<uint8_t> bmp = ReadSource("resources/side_picture.bmp");
  // 54 bytes is the 14-byte file header plus the 40-byte BITMAPINFOHEADER, enough for every header
  // field read below.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 14), 40u);  // BITMAPINFOHEADER
  const int32_t width = static_cast<int32_t>(Le32(bmp, 18));
  const int32_t height = static_cast<int32_t>(Le32(bmp, 22));
  EXPECT_EQ(Le16(bmp, 28), 24);
  EXPECT_EQ(Le32(bmp, 30), 0u);  // BI_RGB
  // 44 x 119 dialog units of 8-point MS Sans Serif: about 66 x 193 pixels.
  EXPECT_EQ(width, 66);
  EXPECT_EQ(height, 193);
  // At 24 bits per pixel each row is padded to four bytes: 66 × 3 = 198, rounded up to 200, and
  // 200 × 193 = 38600, so the file must be exactly 54 + 38600 = 38654 bytes, with no palette and
  // no trailing data.
  EXPECT_EQ(bmp.size(), 54u + static_cast<size_t>((width * 3 + 3) & ~3) * static_cast<size_t>(height));
}

// Walks the icon directory: a 6-byte header (reserved 0, type, image count), then one 16-byte
// entry per image. An entry's first byte is the width, 0 meaning 256, and bytes 8 and 12 hold the
// image's size and offset.
TEST(ResourceFiles, IconHoldsWellFormedImagesInsideTheFile) {
  const std::vector<uint8_t> ico = ReadSource("resources/zelnar.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(Le16(ico, 0), 0);
  EXPECT_EQ(Le16(ico, 2), 1);  // icon, not cursor
  const uint16_t count = Le16(ico, 4);
  ASSERT_GE(count, 1);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16u * i;
    ASSERT_LE(entry + 16, ico.size());
    const uint32_t size = Le32(ico, entry + 8);
    const uint32_t offset = Le32(ico, entry + 12);
    // The sum is formed in 64 bits so a large offset cannot wrap around and slip under the file
    // size.
    ASSERT_LE(static_cast<uint64_t>(offset) + size, ico.size());
    const uint32_t side = ico[entry] == 0 ? 256 : ico[entry];
    // Each image must begin with a 40-byte BITMAPINFOHEADER whose width equals the side from its
    // directory entry.
    EXPECT_EQ(Le32(ico, offset), 40u);
    EXPECT_EQ(Le32(ico, offset + 4), side);
    EXPECT_EQ(Le32(ico, offset + 8), side * 2);  // colour and mask halves
  }
}

}  // namespace

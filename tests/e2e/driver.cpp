// zelnar-e2e-driver: runs beside the installer in the same wine prefix and display,
// finds its page by the window title, reads and works its controls, reads shell
// links, and prints plain results for the end-to-end scripts to compare.
// It is a Win32 test tool and nothing else, so it talks to Windows directly.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- constants

const char* const kTitle = "Zelnar Installer - Beta 1H Update";
constexpr DWORD kPollMs = 50;       // how often a wait looks again
constexpr UINT kSendTimeoutMs = 5000;  // a busy page must not hang the driver

// Controls whose presence tells the pages apart (their ids are shared by pages).
constexpr int ID_DIRECTORY = 1006;   // welcome page only
constexpr int ID_FINISH = 1013;      // finish page only
constexpr int ID_ABORT = 1003;       // licence and progress pages
constexpr int ID_ACCEPT = 1016;      // licence page (a check box on the welcome page)

// ---------------------------------------------------------------- output

// One line per value: line breaks and backslashes are escaped, so that a
// multi-line control text stays on one line and compares as a plain string.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

void PrintValue(const std::string& value) {
  std::printf("%s\n", Escape(value).c_str());
  std::fflush(stdout);
}

int Fail(const char* format, const std::string& detail) {
  std::printf("FAIL ");
  std::printf(format, detail.c_str());
  std::printf("\n");
  std::fflush(stdout);
  return 1;
}

// ---------------------------------------------------------------- windows

// A page counts once it is shown: the page controller shows it only after the
// dialog and all its controls exist and its title is set.
HWND FindPage() {
  HWND page = FindWindowA(nullptr, kTitle);
  return page && IsWindowVisible(page) ? page : nullptr;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// WM_GETTEXT is marshalled across processes, unlike GetWindowTextA, which for a
// foreign window returns only the caption stored at creation.
bool ReadText(HWND window, std::string* text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &length)) {
    return false;
  }
  std::vector<char> buffer(length + 2, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied)) {
    return false;
  }
  buffer.back() = '\0';
  *text = buffer.data();
  return true;
}

bool SendQuery(HWND window, UINT message, DWORD_PTR* result) {
  return SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, result) != 0;
}

const char* PageName(HWND page) {
  if (page == nullptr) return "none";
  if (GetDlgItem(page, ID_DIRECTORY)) return "welcome";
  if (GetDlgItem(page, ID_FINISH)) return "finish";
  if (GetDlgItem(page, ID_ABORT) && GetDlgItem(page, ID_ACCEPT)) return "license";
  if (GetDlgItem(page, ID_ABORT)) return "progress";
  return "unknown";
}

// Top-level dialog windows with the given caption that are not the page itself:
// the installer's message boxes.
struct BoxSearch {
  std::string caption;  // wanted caption; empty = any caption but the page's
  HWND found;           // first match
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
  std::string caption;
  if (!ReadText(window, &caption) || caption == kTitle) return TRUE;
  if (!search->caption.empty() && caption != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindBox(const std::string& caption) {
  BoxSearch search{caption, nullptr};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The message text of a box: its first static control that holds text.
struct StaticSearch {
  std::string text;  // the text found
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<StaticSearch*>(param);
  std::string text;
  if (ClassOf(child) == "Static" && ReadText(child, &text) && !text.empty()) {
    search->text = text;
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- arguments

bool ParseSeconds(const char* text, DWORD* ms) {
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || seconds < 0 || seconds > 3600) return false;
  *ms = static_cast<DWORD>(seconds * 1000);
  return true;
}

bool ParseId(const char* text, int* id) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *id = static_cast<int>(value);
  return true;
}

// ---------------------------------------------------------------- control queries

// Reads one property of a control of the current page into value; false with a
// reason when the page or the control is missing.
enum class Property { Text, Enabled, Visible, Checked, Position };

bool ReadProperty(Property property, int id, std::string* value, std::string* reason) {
  HWND page = FindPage();
  if (!page) {
    *reason = "no installer window";
    return false;
  }
  HWND control = GetDlgItem(page, id);
  if (!control) {
    *reason = std::string("no control ") + std::to_string(id) + " on page " + PageName(page);
    return false;
  }
  DWORD_PTR result = 0;
  switch (property) {
    case Property::Text:
      if (!ReadText(control, value)) {
        *reason = "page does not answer";
        return false;
      }
      return true;
    case Property::Enabled:
      *value = std::to_string(IsWindowEnabled(control) ? 1 : 0);
      return true;
    case Property::Visible:
      *value = std::to_string(IsWindowVisible(control) ? 1 : 0);
      return true;
    case Property::Checked:
      if (!SendQuery(control, BM_GETCHECK, &result)) break;
      *value = std::to_string(result);
      return true;
    case Property::Position:
      if (!SendQuery(control, PBM_GETPOS, &result)) break;
      *value = std::to_string(result);
      return true;
  }
  *reason = "page does not answer";
  return false;
}

bool PropertyByName(const std::string& name, Property* property) {
  static const struct {
    const char* name;
    Property property;
  } kNames[] = {{"text", Property::Text},       {"enabled", Property::Enabled},
                {"visible", Property::Visible}, {"checked", Property::Checked},
                {"pos", Property::Position}};
  for (const auto& entry : kNames) {
    if (name == entry.name) {
      *property = entry.property;
      return true;
    }
  }
  return false;
}

// One line per child control: id, class, enabled, visible, check state, text.
BOOL CALLBACK DumpChild(HWND child, LPARAM) {
  std::string text;
  if (!ReadText(child, &text)) text = "<no answer>";
  DWORD_PTR check = 0;
  std::string cls = ClassOf(child);
  std::string extra;
  if (cls == "Button" && SendQuery(child, BM_GETCHECK, &check)) extra = " checked=" + std::to_string(check);
  if (cls == PROGRESS_CLASSA && SendQuery(child, PBM_GETPOS, &check)) extra = " pos=" + std::to_string(check);
  std::printf("  control %d class=%s enabled=%d visible=%d%s text=\"%s\"\n", GetDlgCtrlID(child),
              cls.c_str(), IsWindowEnabled(child) ? 1 : 0, IsWindowVisible(child) ? 1 : 0,
              extra.c_str(), Escape(text).c_str());
  return TRUE;
}

// ---------------------------------------------------------------- shell links

int ReadLink(const char* path) {
  if (FAILED(CoInitialize(nullptr))) return Fail("%s: COM does not start", path);
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  int status = 0;
  wchar_t wide[2048] = {};
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    status = Fail("%s: no shell link object", path);
  } else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    status = Fail("%s: no persist-file interface", path);
  } else if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 2048) ||
             FAILED(file->Load(wide, STGM_READ))) {
    status = Fail("%s: not a readable shell link", path);
  } else {
    char buffer[1024] = {};
    int icon_index = -1;
    link->GetDescription(buffer, sizeof buffer);
    std::printf("description=%s\n", Escape(buffer).c_str());
    buffer[0] = '\0';
    link->GetPath(buffer, sizeof buffer, nullptr, 0);
    std::printf("path=%s\n", Escape(buffer).c_str());
    buffer[0] = '\0';
    link->GetArguments(buffer, sizeof buffer);
    std::printf("arguments=%s\n", Escape(buffer).c_str());
    buffer[0] = '\0';
    link->GetWorkingDirectory(buffer, sizeof buffer);
    std::printf("working_dir=%s\n", Escape(buffer).c_str());
    buffer[0] = '\0';
    link->GetIconLocation(buffer, sizeof buffer, &icon_index);
    std::printf("icon_path=%s\nicon_index=%d\n", Escape(buffer).c_str(), icon_index);
  }
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  return status;
}

// ---------------------------------------------------------------- commands

const char* const kUsage =
    "usage: zelnar-e2e-driver COMMAND [ARGS] [';;' COMMAND [ARGS] ...]\n"
    "Finds the window titled \"Zelnar Installer - Beta 1H Update\" and works it.\n"
    "Each command prints one line; a failed check prints FAIL and a reason and\n"
    "stops the run with exit code 1 (2 for a usage error).\n\n"
    "  wait-window SECONDS              wait for the installer window\n"
    "  wait-gone SECONDS                wait until no installer window is left\n"
    "  page                             print welcome, license, progress, finish or none\n"
    "  wait-page NAME SECONDS           wait until that page is on screen\n"
    "  text|enabled|visible|checked|pos ID\n"
    "                                   print a control's text, state or bar position\n"
    "  wait PROPERTY ID VALUE SECONDS   wait until the property equals VALUE\n"
    "                                   (texts as printed: \\r, \\n and \\\\ for CR, LF, \\)\n"
    "  wait-contains ID TEXT SECONDS    wait until the control's text contains TEXT\n"
    "  set-text ID TEXT                 put TEXT into a control (an edit box)\n"
    "  click ID                         press a button; fails when it is disabled\n"
    "  set-check ID 0|1                 untick or tick a check box by clicking it\n"
    "  close                            close the page with its close control\n"
    "  rect                             print the page's screen rectangle: x y width height\n"
    "  dump                             print every control of the page\n"
    "  box CAPTION SECONDS              wait for a message box, print its text\n"
    "  box-ok CAPTION SECONDS           the same, then press its OK button\n"
    "  no-box CAPTION SECONDS           check that no such box shows for that long\n"
    "  read-link PATH                   print the fields of a shell link file\n"
    "  sleep SECONDS                    wait\n";

// Runs one command (words[0] and its arguments); returns the exit status.
int RunCommand(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  auto usage = [&]() {
    std::fprintf(stderr, "zelnar-e2e-driver: bad arguments for '%s'\n%s", name.c_str(), kUsage);
    return 2;
  };
  auto arg = [&](size_t i) { return words[i].c_str(); };
  DWORD timeout = 0;
  int id = 0;
  Property property = Property::Text;

  if (name == "wait-window" || name == "wait-gone") {
    if (words.size() != 2 || !ParseSeconds(arg(1), &timeout)) return usage();
    bool want = name == "wait-window";
    for (DWORD waited = 0;; waited += kPollMs) {
      if ((FindPage() != nullptr) == want) {
        PrintValue(want ? "window" : "gone");
        return 0;
      }
      if (waited >= timeout) return Fail("%s", want ? "no installer window appeared" : "installer window still open");
      Sleep(kPollMs);
    }
  }
  if (name == "page") {
    if (words.size() != 1) return usage();
    PrintValue(PageName(FindPage()));
    return 0;
  }
  if (name == "wait-page") {
    if (words.size() != 3 || !ParseSeconds(arg(2), &timeout)) return usage();
    std::string last;
    for (DWORD waited = 0;; waited += kPollMs) {
      last = PageName(FindPage());
      if (last == words[1]) {
        PrintValue(last);
        return 0;
      }
      if (waited >= timeout) return Fail("page %s", (words[1] + " never came; on screen: " + last).c_str());
      Sleep(kPollMs);
    }
  }
  if (PropertyByName(name, &property)) {
    if (words.size() != 2 || !ParseId(arg(1), &id)) return usage();
    std::string value, reason;
    if (!ReadProperty(property, id, &value, &reason)) return Fail("%s", reason);
    PrintValue(value);
    return 0;
  }
  if (name == "wait" || name == "wait-contains") {
    size_t base = name == "wait" ? 1 : 0;
    if (words.size() != 4 + base || (base && !PropertyByName(words[1], &property)) ||
        !ParseId(arg(1 + base), &id) || !ParseSeconds(arg(3 + base), &timeout)) {
      return usage();
    }
    const std::string& wanted = words[2 + base];
    std::string value, reason;
    for (DWORD waited = 0;; waited += kPollMs) {
      bool read = ReadProperty(property, id, &value, &reason);
      // The wanted text is given in the printed (escaped) form, like every value.
      std::string shown = Escape(value);
      if (read && (base ? shown == wanted : shown.find(wanted) != std::string::npos)) {
        PrintValue(value);
        return 0;
      }
      if (waited >= timeout) {
        std::string last = read ? "last value \"" + Escape(value) + "\"" : reason;
        return Fail("%s", "control " + std::to_string(id) + (base ? " never became \"" : " never contained \"") +
                              wanted + "\"; " + last);
      }
      Sleep(kPollMs);
    }
  }
  if (name == "set-text" || name == "click") {
    if (words.size() != (name == "click" ? 2u : 3u) || !ParseId(arg(1), &id)) return usage();
    HWND page = FindPage();
    HWND control = page ? GetDlgItem(page, id) : nullptr;
    if (!control) return Fail("%s", "no control " + std::to_string(id) + " on page " + PageName(page));
    if (name == "set-text") {
      DWORD_PTR ignored = 0;
      if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(2)), SMTO_ABORTIFHUNG,
                               kSendTimeoutMs, &ignored)) {
        return Fail("%s", "page does not answer");
      }
      PrintValue(words[2]);
      return 0;
    }
    if (!IsWindowEnabled(control)) return Fail("%s", "button " + std::to_string(id) + " is disabled");
    // BM_CLICK acts as a mouse click does (a check box toggles, the page gets the
    // notification). Posted, not sent: a button may open a message box or block
    // the page for a while, and the driver must stay free to look at it.
    PostMessageA(control, BM_CLICK, 0, 0);
    PrintValue("clicked " + words[1]);
    return 0;
  }
  if (name == "set-check") {
    if (words.size() != 3 || !ParseId(arg(1), &id) || (words[2] != "0" && words[2] != "1")) return usage();
    std::string value, reason;
    if (!ReadProperty(Property::Checked, id, &value, &reason)) return Fail("%s", reason);
    if (value != words[2]) {
      HWND control = GetDlgItem(FindPage(), id);
      if (!control || !IsWindowEnabled(control)) return Fail("%s", "check box " + words[1] + " is not usable");
      PostMessageA(control, BM_CLICK, 0, 0);
      for (DWORD waited = 0; waited < kSendTimeoutMs; waited += kPollMs) {
        if (ReadProperty(Property::Checked, id, &value, &reason) && value == words[2]) break;
        Sleep(kPollMs);
      }
      if (value != words[2]) return Fail("%s", "check box " + words[1] + " did not change");
    }
    PrintValue(value);
    return 0;
  }
  if (name == "close" || name == "rect" || name == "dump") {
    if (words.size() != 1) return usage();
    HWND page = FindPage();
    if (!page) return Fail("%s", "no installer window");
    if (name == "close") {
      PostMessageA(page, WM_CLOSE, 0, 0);
      PrintValue("closed");
    } else if (name == "rect") {
      RECT r{};
      GetWindowRect(page, &r);
      std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
      std::printf("page %s\n", PageName(page));
      EnumChildWindows(page, DumpChild, 0);
    }
    std::fflush(stdout);
    return 0;
  }
  if (name == "box" || name == "box-ok" || name == "no-box") {
    if (words.size() != 3 || !ParseSeconds(arg(2), &timeout)) return usage();
    for (DWORD waited = 0;; waited += kPollMs) {
      HWND box = FindBox(words[1]);
      if (box && name == "no-box") {
        StaticSearch text;
        EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
        return Fail("%s", "unexpected message box: " + Escape(text.text));
      }
      if (box) {
        StaticSearch text;
        EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
        PrintValue(text.text);
        if (name == "box-ok") PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
      }
      if (waited >= timeout) {
        if (name == "no-box") {
          PrintValue("no box");
          return 0;
        }
        return Fail("%s", "no message box \"" + words[1] + "\" appeared");
      }
      Sleep(kPollMs);
    }
  }
  if (name == "read-link") {
    if (words.size() != 2) return usage();
    return ReadLink(arg(1));
  }
  if (name == "sleep") {
    if (words.size() != 2 || !ParseSeconds(arg(1), &timeout)) return usage();
    Sleep(timeout);
    return 0;
  }
  std::fprintf(stderr, "zelnar-e2e-driver: unknown command '%s'\n%s", name.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Plain LF line ends, as the scripts that read the output expect.
  _setmode(_fileno(stdout), _O_BINARY);
  // Several commands in one start save wine's start-up time for each of them.
  std::vector<std::string> words;
  for (int i = 1; i <= argc; ++i) {
    if (i == argc || std::strcmp(argv[i], ";;") == 0) {
      if (words.empty()) continue;
      int status = RunCommand(words);
      if (status != 0) return status;
      words.clear();
    } else {
      words.emplace_back(argv[i]);
    }
  }
  return 0;
}

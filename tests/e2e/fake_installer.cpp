// zelnar-e2e-fake: a stand-in with the installer's window title, page flow and
// control ids, no payload and no work behind it. It proves the end-to-end harness
// (wine prefix, display, driver, screenshots) on its own, whatever the real stub does.
// Started with the argument "corrupt" it plays an installer whose archive fails.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <initializer_list>

namespace {

// ---------------------------------------------------------------- page model

const char* const kTitle = "Zelnar Installer - Beta 1H Update";
const char* const kClass = "ZelnarE2eFakePage";
enum Page { WELCOME, LICENSE, PROGRESS, FINISH };

struct Control {
  int id;             // control id shared with the real installer's pages
  const char* cls;    // window class
  const char* text;   // initial text
  DWORD style;        // style bits beyond WS_CHILD | WS_VISIBLE
  int x, y, w, h;     // place in pixels
};

constexpr int ID_NONE = 0xFFFF;

const Control kWelcome[] = {
    {ID_NONE, "STATIC", "Fake installer: welcome page.", 0, 90, 10, 320, 30},
    {1006, "EDIT", "", WS_BORDER | ES_AUTOHSCROLL, 90, 55, 250, 20},
    {1007, "BUTTON", "Browse", BS_PUSHBUTTON, 350, 53, 70, 24},
    {1017, "BUTTON", "Add shortcuts to the start menu.", BS_AUTOCHECKBOX, 90, 82, 250, 18},
    {1016, "BUTTON", "Place shortcuts on the desktop.", BS_AUTOCHECKBOX, 90, 102, 250, 18},
    {1015, "BUTTON", "Check for online updates during the installation.", BS_AUTOCHECKBOX, 90, 122, 320, 18},
    {1005, "STATIC", "Checking archive integrity...", 0, 90, 145, 330, 18},
    {1001, PROGRESS_CLASSA, "", WS_BORDER, 90, 165, 330, 16},
    {1002, "BUTTON", "&Install", BS_PUSHBUTTON | WS_DISABLED, 340, 188, 80, 24},
};
const Control kLicense[] = {
    {ID_NONE, "STATIC", "Please read the following license.", 0, 90, 10, 320, 28},
    {1017, "EDIT", "Fake licence text.\r\nSecond line.", WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL,
     90, 40, 330, 140},
    {1003, "BUTTON", "&Abort Install", BS_PUSHBUTTON, 250, 188, 80, 24},
    {1016, "BUTTON", "A&ccept", BS_PUSHBUTTON, 340, 188, 80, 24},
};
const Control kProgress[] = {
    {1008, "STATIC", "", SS_CENTER, 90, 10, 330, 80},
    {1005, "STATIC", "", 0, 90, 145, 330, 18},
    {1001, PROGRESS_CLASSA, "", WS_BORDER, 90, 165, 330, 16},
    {1003, "BUTTON", "&Abort Install", BS_PUSHBUTTON, 340, 188, 80, 24},
};
const Control kFinish[] = {
    {1012, "EDIT", "", ES_MULTILINE | ES_READONLY, 90, 10, 330, 110},
    {1014, "BUTTON", "Open readme after closing installer.", BS_AUTOCHECKBOX, 90, 138, 250, 18},
    {1009, "BUTTON", "&Go to web-site", BS_PUSHBUTTON, 90, 160, 150, 24},
    {1010, "BUTTON", "&Check for updates.", BS_PUSHBUTTON, 270, 160, 150, 24},
    {1013, "BUTTON", "&Finish", BS_PUSHBUTTON, 340, 188, 80, 24},
};

// ---------------------------------------------------------------- state

struct FakeState {
  HINSTANCE instance;   // module of the window class
  HWND page;            // window of the current page
  Page current;         // which page it is
  int ticks;            // timer steps taken on the current page
  bool corrupt;         // play a failed archive check
  bool aborted;         // Abort was pressed on the progress page
};
FakeState g_state;  // one per process, as in the real installer

constexpr UINT_PTR kTimer = 1;

void ShowPage(Page page);

void SetControlText(int id, const char* text) { SetDlgItemTextA(g_state.page, id, text); }

// ---------------------------------------------------------------- page behaviour

void OnTimer() {
  ++g_state.ticks;
  if (g_state.current == WELCOME) {
    int position = g_state.ticks >= 10 ? 1024 : g_state.ticks * 100;
    SendDlgItemMessageA(g_state.page, 1001, PBM_SETPOS, position, 0);
    if (g_state.ticks < 10) return;
    KillTimer(g_state.page, kTimer);
    if (g_state.corrupt) {
      SetControlText(1005, "Archive corrupt, unable to continue. Get Zelnar from example.invalid.");
      return;
    }
    SetControlText(1005, "");
    char dir[1024] = {};
    GetDlgItemTextA(g_state.page, 1006, dir, sizeof dir);
    EnableWindow(GetDlgItem(g_state.page, 1002), dir[0] != '\0');
  } else if (g_state.current == PROGRESS) {
    if (g_state.aborted || g_state.ticks > 20) {
      KillTimer(g_state.page, kTimer);
      ShowPage(FINISH);
      return;
    }
    char line[128];
    wsprintfA(line, "zelnar\\file%d.pk3 (%d%% complete)", g_state.ticks, g_state.ticks * 5);
    SetControlText(1005, line);
    SendDlgItemMessageA(g_state.page, 1001, PBM_SETPOS, g_state.ticks * 1024 / 20, 0);
  }
}

void OnCommand(int id) {
  switch (g_state.current) {
    case WELCOME:
      if (id == 1002) {
        char dir[1024] = {};
        GetDlgItemTextA(g_state.page, 1006, dir, sizeof dir);
        if (dir[0] == '\0') {
          MessageBoxA(g_state.page, "You must specify the Q3 directory becore continuing", "Zelnar Installer",
                      MB_SYSTEMMODAL | MB_ICONHAND);
          return;
        }
        ShowPage(LICENSE);
      }
      return;
    case LICENSE:
      if (id == 1016) ShowPage(PROGRESS);
      if (id == 1003) PostQuitMessage(0);
      return;
    case PROGRESS:
      if (id == 1003) {
        g_state.aborted = true;
        EnableWindow(GetDlgItem(g_state.page, 1003), FALSE);
      }
      return;
    case FINISH:
      if (id == 1010) MessageBoxA(nullptr, "Fake updater: nothing to download.", "Update Zelnar", MB_OK);
      if (id == 1013) PostQuitMessage(0);
      return;
  }
}

void EnterFinish() {
  if (g_state.aborted) {
    SetControlText(1012,
                   "Installation has been aborted.\r\n\r\nYou cannot play Zelnar until the installation has "
                   "been completed.");
    CheckDlgButton(g_state.page, 1014, BST_UNCHECKED);
    ShowWindow(GetDlgItem(g_state.page, 1014), SW_HIDE);
  } else {
    SetControlText(1012, "Fake installation is complete!");
    CheckDlgButton(g_state.page, 1014, BST_CHECKED);
  }
}

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window != g_state.page) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_TIMER:
      OnTimer();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Replaces the page window by a new one at the same place, as the real page
// controller does, so that the driver must find the window anew after each switch.
void ShowPage(Page page) {
  RECT rect{200, 150, 200 + 450, 150 + 260};
  if (g_state.page) {
    GetWindowRect(g_state.page, &rect);
    HWND old = g_state.page;
    g_state.page = nullptr;
    DestroyWindow(old);
  }
  static const struct {
    const Control* controls;
    size_t count;
  } kPages[] = {{kWelcome, sizeof kWelcome / sizeof kWelcome[0]},
                {kLicense, sizeof kLicense / sizeof kLicense[0]},
                {kProgress, sizeof kProgress / sizeof kProgress[0]},
                {kFinish, sizeof kFinish / sizeof kFinish[0]}};
  HWND window = CreateWindowExA(0, kClass, kTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                nullptr, g_state.instance, nullptr);
  g_state.page = window;
  g_state.current = page;
  g_state.ticks = 0;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < kPages[page].count; ++i) {
    const Control& c = kPages[page].controls[i];
    HWND child = CreateWindowExA(0, c.cls, c.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.style, c.x, c.y, c.w,
                                 c.h, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                 g_state.instance, nullptr);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  ShowWindow(window, SW_SHOW);
  if (page == WELCOME) {
    SendDlgItemMessageA(window, 1001, PBM_SETRANGE, 0, MAKELPARAM(0, 1024));
    for (int id : {1015, 1016, 1017}) CheckDlgButton(window, id, BST_CHECKED);
    SetControlText(1006, "C:\\Games\\Quake3");
    SetTimer(window, kTimer, 100, nullptr);
  } else if (page == PROGRESS) {
    SendDlgItemMessageA(window, 1001, PBM_SETRANGE, 0, MAKELPARAM(0, 1024));
    SetTimer(window, kTimer, 100, nullptr);
  } else if (page == FINISH) {
    EnterFinish();
  }
}

}  // namespace

// Saved and started under the updater's name, the fake leaves a marker beside
// itself and ends: the end-to-end runs serve it as the online updater and check
// that an unsigned download is never started.
bool RunAsUpdater() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* const kUpdaterName = "zelnarinstall.exe";
  size_t name_length = std::strlen(kUpdaterName);
  if (length < name_length || lstrcmpiA(path + length - name_length, kUpdaterName) != 0) return false;
  std::strcpy(path + length - name_length, "updater-started.txt");
  HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return true;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  if (RunAsUpdater()) return 0;
  g_state.instance = instance;
  g_state.corrupt = std::strstr(command_line, "corrupt") != nullptr;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = PageProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClass;
  RegisterClassA(&window_class);
  ShowPage(WELCOME);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (g_state.page && IsDialogMessageA(g_state.page, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

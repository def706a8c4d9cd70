// Pages as modeless Win32 dialogs. Every function is one or two user-interface
// calls; the decisions about what to show live in the portable page code.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "platform/dialog.h"

namespace {
// Page handles are window handles; Control gives null when the page has no control with that id,
// which HasControl relies on.
HWND Page(WindowHandle page) { return static_cast<HWND>(page); }
HWND Control(WindowHandle page, int32_t control) { return GetDlgItem(Page(page), control); }
}  // namespace

// ---- page windows --------------------------------------------------------------

void InitPageControls() {
  // Registers only the progress bar class, the one common control the pages need from this call.
  INITCOMMONCONTROLSEX classes;
  classes.dwSize = sizeof classes;  // 8 bytes on every Windows build
  classes.dwICC = ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&classes);
}

WindowHandle CreatePage(ModuleHandle instance, int32_t template_id, PageProcedure procedure) {
  // A page procedure is declared with the dialog procedure's calling convention and
  // argument sizes (PAGE_CALLBACK), so the two pointer types call identically.
  auto dialog_procedure = reinterpret_cast<DLGPROC>(reinterpret_cast<void*>(procedure));
  // The page has no owner window and no creation parameter; null comes back when the template
  // cannot be found or the dialog fails.
  return CreateDialogParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(template_id), nullptr,
                            dialog_procedure, 0);
}

void DestroyPage(WindowHandle page) { DestroyWindow(Page(page)); }

// The rectangle is in screen coordinates; on failure rect is left untouched.
bool GetPageRect(WindowHandle page, PageRect* rect) {
  RECT r;
  if (!GetWindowRect(Page(page), &r)) return false;
  *rect = PageRect{r.left, r.top, r.right, r.bottom};
  return true;
}

void MovePage(WindowHandle page, const PageRect& rect) {
  // MoveWindow takes width and height, so a rect from 100 to 420 across gives 320; TRUE repaints
  // the page.
  MoveWindow(Page(page), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void SetPageTitle(WindowHandle page, const char* title) { SetWindowTextA(Page(page), title); }

// The 32-bit product keeps the pointer with SetWindowLongA (GWL_USERDATA); the
// 64-bit twin needs the pointer-sized SetWindowLongPtrA (GWLP_USERDATA).
void AttachPageData(WindowHandle page, void* data) {
#if defined(_WIN64)
  SetWindowLongPtrA(Page(page), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
#else
  SetWindowLongA(Page(page), GWL_USERDATA, reinterpret_cast<LONG>(data));
#endif
}

// Gives back whatever AttachPageData stored, or null before any was attached.
void* PageData(WindowHandle page) {
#if defined(_WIN64)
  return reinterpret_cast<void*>(GetWindowLongPtrA(Page(page), GWLP_USERDATA));
#else
  return reinterpret_cast<void*>(GetWindowLongA(Page(page), GWL_USERDATA));
#endif
}

void ShowPage(WindowHandle page) { ShowWindow(Page(page), SW_SHOW); }

// CloseWindow minimises the window; it does not destroy it.
void MinimisePage(WindowHandle page) { CloseWindow(Page(page)); }

// ---- controls of a page ----------------------------------------------------------

bool HasControl(WindowHandle page, int32_t control) { return Control(page, control) != nullptr; }

void SetControlText(WindowHandle page, int32_t control, const char* text) {
  SetWindowTextA(Control(page, control), text);
}

// Returns the number of characters copied, and 0 with an empty buffer when the control is missing.
int32_t GetControlText(WindowHandle page, int32_t control, char* buffer, int32_t limit) {
  if (limit <= 0) return 0;
  buffer[0] = '\0';
  HWND item = Control(page, control);
  if (item == nullptr) return 0;
  const int copied = GetWindowTextA(item, buffer, limit);
  // The last byte is set to zero whatever the copy did, so the buffer always ends in a terminator.
  buffer[limit - 1] = '\0';
  return copied < 0 ? 0 : copied;
}

// EnableWindow's result reports the control's earlier state: nonzero when it was disabled before
// this call.
bool EnableControl(WindowHandle page, int32_t control, bool enable) {
  return EnableWindow(Control(page, control), enable ? TRUE : FALSE) != 0;
}

void CheckControl(WindowHandle page, int32_t control, bool checked) {
  CheckDlgButton(Page(page), control, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsControlChecked(WindowHandle page, int32_t control) {
  return IsDlgButtonChecked(Page(page), control) == BST_CHECKED;
}

void ShowControl(WindowHandle page, int32_t control, bool visible) {
  ShowWindow(Control(page, control), visible ? SW_SHOW : SW_HIDE);
}

// The focus can lie in any window of the thread, so the page argument is not used; 0 means no
// focus.
int32_t FocusedControl(WindowHandle /*page*/) {
  HWND focus = GetFocus();
  return focus == nullptr ? 0 : GetDlgCtrlID(focus);
}

void FocusControl(WindowHandle page, int32_t control) { SetFocus(Control(page, control)); }

void PostProgressRange(WindowHandle page, int32_t control, int32_t low, int32_t high) {
  // PBM_SETRANGE packs low and high into 16 bits each, so larger values are cut off. Posting
  // instead of sending means the call does not wait for the page's thread.
  PostMessageA(Control(page, control), PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void PostProgressPosition(WindowHandle page, int32_t control, int32_t position) {
  PostMessageA(Control(page, control), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// ---- dialogs, shell and loop ------------------------------------------------------

void ShowPageMessageBox(WindowHandle owner, const char* text, const char* title, MessageBoxKind kind) {
  // Any kind other than the system-modal stop box gets a plain warning box.
  const UINT flags = kind == MESSAGE_BOX_STOP_SYSTEM_MODAL ? (MB_SYSTEMMODAL | MB_ICONHAND) : MB_ICONWARNING;
  MessageBoxA(Page(owner), text, title, flags);
}

bool ChooseOpenFile(const OpenFileRequest& request, char* path, int32_t cap, int32_t* file_name_offset) {
  if (cap <= 0) return false;
  // One filter: "description\0pattern\0\0"; both parts are short fixed texts.
  char filter[128] = {};
  const int description_length = lstrlenA(request.filter_description);
  const int pattern_length = lstrlenA(request.filter_pattern);
  // The parts need their lengths plus three terminators; "Executables" and "*.exe" take 11 + 5 + 3
  // = 19 of the 128 bytes.
  if (description_length + pattern_length + 3 > static_cast<int>(sizeof filter)) return false;
  CopyMemory(filter, request.filter_description, description_length);
  CopyMemory(filter + description_length + 1, request.filter_pattern, pattern_length);

  // The dialog starts with no file name filled in.
  path[0] = '\0';
  OPENFILENAMEA dialog;
  ZeroMemory(&dialog, sizeof dialog);
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Page(request.owner);
  dialog.hInstance = static_cast<HINSTANCE>(request.instance);
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(cap);
  dialog.lpstrInitialDir = request.initial_directory;
  dialog.lpstrTitle = request.title;
  // OFN_NOCHANGEDIR keeps the process's current directory where it was while the user browses.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameA(&dialog)) return false;
  // *file_name_offset is where the name starts within path: for C:\Game\x.exe it is 8.
  path[cap - 1] = '\0';
  *file_name_offset = dialog.nFileOffset;
  return true;
}

void ShellOpenTarget(const char* target) {
  // The ShellExecuteA result is not checked; a target that fails to open shows nothing here.
  ShellExecuteA(GetDesktopWindow(), "open", target, nullptr, nullptr, SW_SHOW);
}

// The posted quit message makes GetMessageA return 0, which ends RunMessageLoop.
void EndMessageLoop(int32_t code) { PostQuitMessage(code); }

void LastSystemErrorText(char* buffer, int32_t cap) {
  if (cap <= 0) return;
  buffer[0] = '\0';
  // The error code is read before any other call can replace it.
  const DWORD error = GetLastError();
  // Inserts are ignored: a system text with %1 would otherwise read arguments
  // that were never passed.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, static_cast<DWORD>(cap), nullptr);
  // With no system text for the code, the buffer stays empty.
  if (length == 0) buffer[0] = '\0';
  buffer[cap - 1] = '\0';
}

void RunMessageLoop(CurrentPageQuery current_page, void* context) {
  MSG message;
  // GetMessageA returns -1 on failure: that ends the loop too instead of spinning.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // The current page is asked for again for each message, since the shown page can change while
    // the loop runs.
    HWND page = static_cast<HWND>(current_page(context));
    // IsDialogMessageA gives the modeless page its keyboard handling, such as moving between
    // controls with Tab; messages it takes are not dispatched a second time.
    if (page != nullptr && IsDialogMessageA(page, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

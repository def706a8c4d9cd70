// Pages as modeless dialogs: creation from a template, the controls the pages read
// and write, message boxes, the open-file dialog, the shell and the message loop.
// Win32 calls the user-interface functions directly; POSIX keeps stand-in pages in
// memory that record every change, so the page logic runs and is tested natively.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// A page procedure has the calling convention of a Win32 dialog procedure, so the
// Win32 side hands it to CreateDialogParamA unchanged.
#if defined(_WIN32) && defined(__i386__)
#define PAGE_CALLBACK __attribute__((stdcall))
#else
#define PAGE_CALLBACK
#endif

// The window messages the pages handle, with their Win32 numbers.
constexpr uint32_t PAGE_MSG_CLOSE = 0x0010;    // WM_CLOSE
constexpr uint32_t PAGE_MSG_COMMAND = 0x0111;  // WM_COMMAND: low 16 bits of wparam = control id
constexpr uint32_t PAGE_MSG_REFRESH = 0x0401;  // WM_USER + 1, the installer's refresh notification
constexpr uint32_t EDIT_CHANGE_NOTIFICATION = 0x0300;  // EN_CHANGE, the high word of wparam

// (window, message, wparam, lparam) -> nonzero when handled.
using PageProcedure = intptr_t(PAGE_CALLBACK*)(WindowHandle page, uint32_t message, uintptr_t wparam,
                                                intptr_t lparam);

struct PageRect {
  int32_t left;    // screen coordinates of the outer window frame
  int32_t top;
  int32_t right;
  int32_t bottom;
};

enum MessageBoxKind : int32_t {
  MESSAGE_BOX_WARNING = 0,          // MB_ICONWARNING
  MESSAGE_BOX_STOP_SYSTEM_MODAL = 1,  // MB_SYSTEMMODAL | MB_ICONHAND
};

struct OpenFileRequest {
  WindowHandle owner;              // page that owns the dialog
  ModuleHandle instance;           // module of the installer
  const char* filter_description;  // one filter: its description...
  const char* filter_pattern;      // ...and its pattern
  const char* initial_directory;   // may be empty
  const char* title;               // dialog title
};

// ---- page windows --------------------------------------------------------------

// Registers the progress bar class (InitCommonControlsEx, ICC_PROGRESS_CLASS).
void InitPageControls();
// A modeless dialog from template template_id of instance, no owner, init value 0.
// Null on failure; the system's reason is then available from LastSystemErrorText.
WindowHandle CreatePage(ModuleHandle instance, int32_t template_id, PageProcedure procedure);
void DestroyPage(WindowHandle page);
// The page's outer screen rectangle; false when it cannot be read.
bool GetPageRect(WindowHandle page, PageRect* rect);
// Moves and sizes the page to rect, repainting it.
void MovePage(WindowHandle page, const PageRect& rect);
void SetPageTitle(WindowHandle page, const char* title);
// The pointer a page's procedure fetches on every message (the window's user data).
void AttachPageData(WindowHandle page, void* data);
void* PageData(WindowHandle page);
void ShowPage(WindowHandle page);
// Minimises the page (CloseWindow); it is not destroyed.
void MinimisePage(WindowHandle page);

// ---- controls of a page ----------------------------------------------------------

bool HasControl(WindowHandle page, int32_t control);
// Sets a control's text. For an edit box the page's procedure is re-entered at once
// with the box's change notification, as Win32 does.
void SetControlText(WindowHandle page, int32_t control, const char* text);
// GetWindowTextA: at most limit - 1 characters, always terminated (limit >= 1).
// A missing control leaves an empty text. Returns the length copied.
int32_t GetControlText(WindowHandle page, int32_t control, char* buffer, int32_t limit);
// EnableWindow: returns true when the control was disabled before the call.
bool EnableControl(WindowHandle page, int32_t control, bool enable);
void CheckControl(WindowHandle page, int32_t control, bool checked);
bool IsControlChecked(WindowHandle page, int32_t control);
void ShowControl(WindowHandle page, int32_t control, bool visible);
// The id of the page's control that has the keyboard focus; 0 for none.
int32_t FocusedControl(WindowHandle page);
// SetFocus on a control; a disabled control does not take the focus.
void FocusControl(WindowHandle page, int32_t control);
// PBM_SETRANGE and PBM_SETPOS, posted: the caller never waits for the bar.
void PostProgressRange(WindowHandle page, int32_t control, int32_t low, int32_t high);
void PostProgressPosition(WindowHandle page, int32_t control, int32_t position);

// ---- dialogs, shell and loop ------------------------------------------------------

// MessageBoxA; owner may be null.
void ShowPageMessageBox(WindowHandle owner, const char* text, const char* title, MessageBoxKind kind);
// GetOpenFileNameA with a file-name buffer of cap bytes that starts empty. On a pick
// returns true with the path in path and the offset of the file name within it in
// *file_name_offset; false when cancelled.
bool ChooseOpenFile(const OpenFileRequest& request, char* path, int32_t cap, int32_t* file_name_offset);
// ShellExecuteA(GetDesktopWindow(), "open", target, no parameters, no directory,
// SW_SHOW); the outcome is not examined.
void ShellOpenTarget(const char* target);
// PostQuitMessage(code).
void EndMessageLoop(int32_t code);
// The system's text for the last error (GetLastError, FormatMessageA); empty when
// there is none.
void LastSystemErrorText(char* buffer, int32_t cap);
// GetMessageA until the quit message. Each message is offered to IsDialogMessageA
// with the page current_page(context) returns, asked anew per message, and is
// translated and dispatched only when the page does not take it.
using CurrentPageQuery = WindowHandle (*)(void* context);
void RunMessageLoop(CurrentPageQuery current_page, void* context);

#if !defined(_WIN32)
// ---- the POSIX stand-in: templates, inspection and scripted answers ---------------

enum ControlKind : int32_t {
  CONTROL_KIND_STATIC = 0,
  CONTROL_KIND_EDIT = 1,
  CONTROL_KIND_BUTTON = 2,
  CONTROL_KIND_CHECKBOX = 3,
  CONTROL_KIND_PROGRESS = 4,
};

struct ControlTemplate {
  int32_t id;          // control id; -1 for controls the code never addresses
  ControlKind kind;    // decides whether text changes notify the page
  const char* text;    // initial text
  bool enabled;        // false for WS_DISABLED
  bool visible;        // false when WS_VISIBLE is absent
};

// Makes template_id creatable with these controls (copied). Creating a page whose
// template is not registered fails, as a missing resource does on Win32. A count
// below zero removes the template.
void RegisterPageTemplate(int32_t template_id, const ControlTemplate* controls, int32_t count);
// Forgets every template, page and recording, and every scripted answer.
void ResetPageStandIn();

// What the stand-in recorded, in call order. Each line is one call, for example
// "text 1005 Checking archive integrity....", "enable 1002 1", "focus 1002",
// "range 1001 0 1024", "pos 1001 512", "check 1015 1", "show 1014 0",
// "create 101", "destroy 101", "title 101 ...", "move 102 ...", "attach 101", "show 101",
// "box ...", "open ...", "quit 0", "minimise 101". Tests compare slices of it.
int32_t RecordedCallCount();
const char* RecordedCall(int32_t index);
void ClearRecordedCalls();

// Inspection of a live page (null page, unknown control: empty text and false).
int32_t PageTemplateId(WindowHandle page);
const char* ControlTextOf(WindowHandle page, int32_t control);
bool IsControlEnabledNow(WindowHandle page, int32_t control);
bool IsControlVisibleNow(WindowHandle page, int32_t control);
int32_t ProgressPositionOf(WindowHandle page, int32_t control);
bool IsPageLive(WindowHandle page);
const char* PageTitleOf(WindowHandle page);

// Scripted answers: the next open-file dialog picks path (file_name_offset as
// GetOpenFileNameA reports it) or, with path null, is cancelled; the system error
// text LastSystemErrorText returns; the user's moving of a page.
void ScriptOpenFileAnswer(const char* path, int32_t file_name_offset);
void ScriptSystemErrorText(const char* text);
void SetPageRectForTest(WindowHandle page, const PageRect& rect);
// Delivers a message to the page's procedure, as the message loop would.
intptr_t SendPageMessage(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The exit code of the last EndMessageLoop, or -1 when none was requested.
int32_t RequestedExitCode();
#endif

// Stand-in pages for native builds: each page is a record of its controls, made
// from a registered template, and every call the page code makes is recorded as
// one line of text, so tests can drive a page and read back exactly what it did.
// Edit boxes re-enter the page procedure on a text change, as Win32 edit boxes do.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/refresh.h"

namespace {

// Sent once from CreatePage, with wparam and lparam 0, after the page is registered for refreshes
// and before CreatePage returns the handle.
constexpr uint32_t INIT_DIALOG_MESSAGE = 0x0110;  // WM_INITDIALOG, sent while creating
// LastSystemErrorText returns this after CreatePage fails on an unregistered template, unless a
// scripted text has been set, which takes precedence.
const char* const MISSING_TEMPLATE_TEXT = "The specified resource name cannot be found in the image file.";

// One control's live state. It is copied from the template when the page is created, so changing
// one page never changes the template or other pages made from it.
struct StandInControl {
  int32_t id;         // control id
  ControlKind kind;   // decides change notifications
  std::string text;   // current text
  bool enabled;       // false while disabled
  bool visible;       // false while hidden
  bool checked;       // check boxes: ticked
  int32_t low;        // progress bars: range and position
  int32_t high;
  int32_t position;
};

struct StandInPage {
  int32_t template_id;                   // the template it was made from
  PageProcedure procedure;               // its page procedure
  std::vector<StandInControl> controls;  // in template order
  std::string title;                     // window title
  PageRect rect;                         // outer rectangle on the "screen"
  void* data;                            // attached pointer
  bool live;                             // false once destroyed; the record stays so handles are never reused
  int32_t focus;                         // focused control id, 0 for none
};

struct StandIn {
  std::mutex mutex;                                              // guards everything below
  std::map<int32_t, std::vector<StandInControl>> templates;      // registered templates
  std::vector<std::unique_ptr<StandInPage>> pages;               // every page ever created
  std::vector<std::string> calls;                                // recorded calls, in order
  bool open_file_scripted = false;                               // an answer is waiting
  std::string open_file_path;                                    // its path, empty = cancel
  int32_t open_file_offset = 0;                                  // its file-name offset
  bool error_text_scripted = false;                              // LastSystemErrorText answer set
  std::string error_text;                                        // that answer
  std::string last_error;                                        // reason of the last failed creation
  int32_t exit_code = -1;                                        // last EndMessageLoop code
  int32_t created = 0;                                           // pages created, to place them apart
};

// A function-local static, built on first use; C++ makes that first initialisation thread-safe.
StandIn& Stand() {
  static StandIn stand_in;
  return stand_in;
}

// Takes the mutex itself, so it must never be called while the caller holds it. That is why most
// functions record first and lock afterwards.
void Record(const std::string& line) {
  StandIn& s = Stand();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.calls.push_back(line);
}

// A handle is the address of a StandInPage owned by pages. Records are never freed, so an old
// handle still points at a record whose live flag tells whether it was destroyed.
StandInPage* PageOf(WindowHandle page) { return static_cast<StandInPage*>(page); }

// Null for a null or destroyed page, so every control call on such a page changes nothing, though
// the call is still recorded. The first control with a matching id wins.
StandInControl* FindControl(StandInPage* page, int32_t id) {
  if (page == nullptr || !page->live) return nullptr;
  for (StandInControl& c : page->controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Lines name a page by its template id, not by a per-page number, so two pages made from one
// template record identically.
std::string Id(WindowHandle page) { return page == nullptr ? "0" : std::to_string(PageOf(page)->template_id); }

// The per-page refresh callback. The value becomes lparam of PAGE_MSG_REFRESH with wparam 0, and
// SendPageMessage drops it if the page has been destroyed since.
void DeliverRefresh(WindowHandle window, int32_t value, void* /*context*/) {
  SendPageMessage(window, PAGE_MSG_REFRESH, 0, value);
}

}  // namespace

// ---- page windows --------------------------------------------------------------

void InitPageControls() { Record("init controls"); }

// Pages are placed diagonally apart, wrapping every 20 creations. For example, creation 0 gets
// offset 0 and rect (200,150,606,400); creation 21 gets 21 % 20 = 1, offset 10 and rect
// (210,160,616,410). A missing template still records "create N".
WindowHandle CreatePage(ModuleHandle /*instance*/, int32_t template_id, PageProcedure procedure) {
  StandInPage* page = nullptr;
  {
    StandIn& s = Stand();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.calls.push_back("create " + std::to_string(template_id));
    auto found = s.templates.find(template_id);
    if (found == s.templates.end()) {
      s.last_error = MISSING_TEMPLATE_TEXT;
      return nullptr;
    }
    auto made = std::make_unique<StandInPage>();
    made->template_id = template_id;
    made->procedure = procedure;
    made->controls = found->second;
    const int32_t offset = 10 * (s.created++ % 20);
    made->rect = PageRect{200 + offset, 150 + offset, 200 + offset + 406, 150 + offset + 250};
    made->data = nullptr;
    made->live = true;
    made->focus = 0;
    page = made.get();
    s.pages.push_back(std::move(made));
  }
  RegisterRefreshTarget(page, DeliverRefresh, nullptr);
  // Win32 delivers creation messages before anyone can attach the record.
  procedure(page, INIT_DIALOG_MESSAGE, 0, 0);
  return page;
}

// Records even for a null page. The refresh target is removed before the page is marked dead, and
// the record itself is kept.
void DestroyPage(WindowHandle page) {
  Record("destroy " + Id(page));
  if (page == nullptr) return;
  UnregisterRefreshTarget(page);
  std::lock_guard<std::mutex> guard(Stand().mutex);
  PageOf(page)->live = false;
}

// Fails for a null or destroyed page and leaves *rect untouched.
bool GetPageRect(WindowHandle page, PageRect* rect) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (page == nullptr || !PageOf(page)->live) return false;
  *rect = PageOf(page)->rect;
  return true;
}

// Records the move even when the page is dead, but stores the rectangle only on a live page.
void MovePage(WindowHandle page, const PageRect& rect) {
  Record("move " + Id(page) + " " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
         std::to_string(rect.right) + " " + std::to_string(rect.bottom));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (page != nullptr && PageOf(page)->live) PageOf(page)->rect = rect;
}

// Stores the title even on a destroyed page, so PageTitleOf still reads it afterwards.
void SetPageTitle(WindowHandle page, const char* title) {
  Record("title " + Id(page) + " " + title);
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (page != nullptr) PageOf(page)->title = title;
}

void AttachPageData(WindowHandle page, void* data) {
  Record("attach " + Id(page));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (page != nullptr) PageOf(page)->data = data;
}

// A destroyed page gives null even though the attached pointer is still stored, so a procedure
// called late sees no data.
void* PageData(WindowHandle page) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return page == nullptr || !PageOf(page)->live ? nullptr : PageOf(page)->data;
}

void ShowPage(WindowHandle page) { Record("show page " + Id(page)); }

void MinimisePage(WindowHandle page) { Record("minimise " + Id(page)); }

// ---- controls of a page ----------------------------------------------------------

bool HasControl(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return FindControl(PageOf(page), control) != nullptr;
}

// Only edit boxes notify. For control 1005 the message is PAGE_MSG_COMMAND with wparam (0x0300 <<
// 16) | 1005 = 0x030003ED, matching the header's split of control id and notification. The send
// happens outside the lock so the procedure can read the new text.
void SetControlText(WindowHandle page, int32_t control, const char* text) {
  Record("text " + std::to_string(control) + " " + text);
  bool notify = false;
  {
    std::lock_guard<std::mutex> guard(Stand().mutex);
    StandInControl* c = FindControl(PageOf(page), control);
    if (c == nullptr) return;
    c->text = text;
    notify = c->kind == CONTROL_KIND_EDIT;
  }
  if (notify) {
    const uintptr_t wparam = (static_cast<uintptr_t>(EDIT_CHANGE_NOTIFICATION) << 16) | static_cast<uint16_t>(control);
    SendPageMessage(page, PAGE_MSG_COMMAND, wparam, 0);
  }
}

// The buffer is emptied before the lookup, so a missing control still yields "". For example, text
// "abcdef" with limit 4 gives "abc" and returns 3, and limit 1 gives "" and returns 0.
int32_t GetControlText(WindowHandle page, int32_t control, char* buffer, int32_t limit) {
  if (limit <= 0) return 0;
  buffer[0] = '\0';
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c == nullptr) return 0;
  int32_t n = 0;
  while (n < limit - 1 && n < static_cast<int32_t>(c->text.size())) {
    buffer[n] = c->text[static_cast<size_t>(n)];
    ++n;
  }
  buffer[n] = '\0';
  return n;
}

// Returns the previous disabled state, not the new one. A missing control returns false and
// records anyway.
bool EnableControl(WindowHandle page, int32_t control, bool enable) {
  Record("enable " + std::to_string(control) + (enable ? " 1" : " 0"));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c == nullptr) return false;
  const bool was_disabled = !c->enabled;
  c->enabled = enable;
  return was_disabled;
}

void CheckControl(WindowHandle page, int32_t control, bool checked) {
  Record("check " + std::to_string(control) + (checked ? " 1" : " 0"));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c != nullptr) c->checked = checked;
}

bool IsControlChecked(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  return c != nullptr && c->checked;
}

void ShowControl(WindowHandle page, int32_t control, bool visible) {
  Record("show " + std::to_string(control) + (visible ? " 1" : " 0"));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c != nullptr) c->visible = visible;
}

// 0 both for a page with no focus yet and for a null or destroyed page.
int32_t FocusedControl(WindowHandle page) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return page == nullptr || !PageOf(page)->live ? 0 : PageOf(page)->focus;
}

// The call is recorded even when the control is disabled or missing; the focus then stays where it
// was.
void FocusControl(WindowHandle page, int32_t control) {
  Record("focus " + std::to_string(control));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c != nullptr && c->enabled) PageOf(page)->focus = control;
}

// Only stores the range; nothing clamps later positions to it.
void PostProgressRange(WindowHandle page, int32_t control, int32_t low, int32_t high) {
  Record("range " + std::to_string(control) + " " + std::to_string(low) + " " + std::to_string(high));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c != nullptr) {
    c->low = low;
    c->high = high;
  }
}

void PostProgressPosition(WindowHandle page, int32_t control, int32_t position) {
  Record("pos " + std::to_string(control) + " " + std::to_string(position));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  if (c != nullptr) c->position = position;
}

// ---- dialogs, shell and loop ------------------------------------------------------

void ShowPageMessageBox(WindowHandle owner, const char* text, const char* title, MessageBoxKind kind) {
  // The line reads like "box owned warning [Title] text". The text is also written to stderr so
  // headless runs show it.
  Record(std::string("box ") + (owner == nullptr ? "unowned " : "owned ") +
         (kind == MESSAGE_BOX_STOP_SYSTEM_MODAL ? "stop-system-modal" : "warning") + " [" + title + "] " + text);
  std::fprintf(stderr, "%s: %s\n", title, text);
}

// A scripted answer is used up by one call, whether it picks, cancels or fails. For example,
// "C:\a.pk3" (8 bytes) fails with cap 8 and fits with cap 9, which leaves room for the terminator.
bool ChooseOpenFile(const OpenFileRequest& request, char* path, int32_t cap, int32_t* file_name_offset) {
  Record(std::string("open file [") + request.title + "] [" + request.filter_description + "|" +
         request.filter_pattern + "] in [" + (request.initial_directory ? request.initial_directory : "") + "]");
  if (cap <= 0) return false;
  path[0] = '\0';
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandIn& s = Stand();
  if (!s.open_file_scripted || s.open_file_path.empty()) {
    s.open_file_scripted = false;
    return false;
  }
  s.open_file_scripted = false;
  // A pick that does not fit the caller's buffer fails, as GetOpenFileNameA does.
  if (static_cast<int32_t>(s.open_file_path.size()) >= cap) return false;
  // Copies through i == size so the terminator is included.
  for (size_t i = 0; i <= s.open_file_path.size(); ++i) path[i] = s.open_file_path.c_str()[i];
  *file_name_offset = s.open_file_offset;
  return true;
}

void ShellOpenTarget(const char* target) { Record(std::string("shell open ") + target); }

// Stores the code that RunMessageLoop and RequestedExitCode read.
void EndMessageLoop(int32_t code) {
  Record("quit " + std::to_string(code));
  std::lock_guard<std::mutex> guard(Stand().mutex);
  Stand().exit_code = code;
}

// A scripted text, once set, overrides the reason of a failed creation until
// ScriptSystemErrorText(nullptr) or a reset. The copy truncates like GetControlText.
void LastSystemErrorText(char* buffer, int32_t cap) {
  if (cap <= 0) return;
  std::lock_guard<std::mutex> guard(Stand().mutex);
  const std::string& text = Stand().error_text_scripted ? Stand().error_text : Stand().last_error;
  int32_t n = 0;
  while (n < cap - 1 && n < static_cast<int32_t>(text.size())) {
    buffer[n] = text[static_cast<size_t>(n)];
    ++n;
  }
  buffer[n] = '\0';
}

// Both arguments are ignored, since there is no keyboard input to route. The loop returns once a
// code of zero or more has been stored; otherwise it runs pending refreshes each time
// WaitForRefresh(100) reports some.
void RunMessageLoop(CurrentPageQuery /*current_page*/, void* /*context*/) {
  // Posted refreshes are the only queued messages here; run them until the page
  // code asks for the end.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(Stand().mutex);
      if (Stand().exit_code >= 0) return;
    }
    if (WaitForRefresh(100)) RunPendingRefreshes();
  }
}

// ---- the POSIX stand-in's own interface -------------------------------------------

void RegisterPageTemplate(int32_t template_id, const ControlTemplate* controls, int32_t count) {
  // Re-registering an id replaces its controls. Pages already made keep their own copies.
  if (count < 0) {
    std::lock_guard<std::mutex> guard(Stand().mutex);
    Stand().templates.erase(template_id);
    return;
  }
  std::vector<StandInControl> list;
  for (int32_t i = 0; i < count; ++i) {
    const ControlTemplate& t = controls[i];
    // Templates give no check, range or position, so controls start unchecked with a progress
    // range of 0..100 at 0. A null text becomes "".
    list.push_back(StandInControl{t.id, t.kind, t.text ? t.text : "", t.enabled, t.visible, false, 0, 100, 0});
  }
  std::lock_guard<std::mutex> guard(Stand().mutex);
  Stand().templates[template_id] = std::move(list);
}

// Live handles are collected under the lock and unregistered after it is released, in the same
// order DestroyPage keeps. The created counter is not reset, so placement continues from where it
// was.
void ResetPageStandIn() {
  std::vector<WindowHandle> live;
  {
    StandIn& s = Stand();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto& page : s.pages) {
      if (page->live) live.push_back(page.get());
      page->live = false;
    }
    // Page records are kept: a worker may still hold an old handle and post to it.
    s.templates.clear();
    s.calls.clear();
    s.open_file_scripted = false;
    s.open_file_path.clear();
    s.error_text_scripted = false;
    s.error_text.clear();
    s.last_error.clear();
    s.exit_code = -1;
  }
  for (WindowHandle page : live) UnregisterRefreshTarget(page);
}

int32_t RecordedCallCount() {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return static_cast<int32_t>(Stand().calls.size());
}

// An out-of-range index gives "". The pointer points into the recorded list, so copy it before
// anything records or clears again.
const char* RecordedCall(int32_t index) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (index < 0 || index >= static_cast<int32_t>(Stand().calls.size())) return "";
  return Stand().calls[static_cast<size_t>(index)].c_str();
}

void ClearRecordedCalls() {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  Stand().calls.clear();
}

// Reads the record without the lock, and a destroyed page still reports its template id.
int32_t PageTemplateId(WindowHandle page) { return page == nullptr ? 0 : PageOf(page)->template_id; }

const char* ControlTextOf(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  return c == nullptr ? "" : c->text.c_str();
}

bool IsControlEnabledNow(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  return c != nullptr && c->enabled;
}

bool IsControlVisibleNow(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  return c != nullptr && c->visible;
}

int32_t ProgressPositionOf(WindowHandle page, int32_t control) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  StandInControl* c = FindControl(PageOf(page), control);
  return c == nullptr ? 0 : c->position;
}

bool IsPageLive(WindowHandle page) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return page != nullptr && PageOf(page)->live;
}

const char* PageTitleOf(WindowHandle page) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return page == nullptr ? "" : PageOf(page)->title.c_str();
}

// A null path scripts a cancel, since ChooseOpenFile treats an empty path as one.
void ScriptOpenFileAnswer(const char* path, int32_t file_name_offset) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  Stand().open_file_scripted = true;
  Stand().open_file_path = path == nullptr ? "" : path;
  Stand().open_file_offset = file_name_offset;
}

// Null clears the script, and LastSystemErrorText falls back to the last creation failure.
void ScriptSystemErrorText(const char* text) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  Stand().error_text_scripted = text != nullptr;
  Stand().error_text = text == nullptr ? "" : text;
}

// Changes the rectangle without recording, as a user's drag would, so tests can check what the
// page code does with it.
void SetPageRectForTest(WindowHandle page, const PageRect& rect) {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  if (page != nullptr) PageOf(page)->rect = rect;
}

intptr_t SendPageMessage(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  PageProcedure procedure = nullptr;
  {
    std::lock_guard<std::mutex> guard(Stand().mutex);
    if (page == nullptr || !PageOf(page)->live) return 0;
    procedure = PageOf(page)->procedure;
  }
  return procedure(page, message, wparam, lparam);
}

// -1 until EndMessageLoop runs, and again after ResetPageStandIn.
int32_t RequestedExitCode() {
  std::lock_guard<std::mutex> guard(Stand().mutex);
  return Stand().exit_code;
}

// SetPage and the entry function. SetPage keeps the order of its steps exactly:
// other threads see the page switch only as a whole because the lock is held
// from the old page's destruction to the new page's enter step.
#include "frontend/page_controller.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/page_controls.h"
#include "platform/dialog.h"

static_assert(MSG_REFRESH == PAGE_MSG_REFRESH, "pages and workers must agree on the refresh message");

namespace {

constexpr int32_t BOX_TEXT_CAPACITY = 512;
constexpr const char* SET_PAGE_BOX_TITLE = "Zelnar Install";

struct PageEntry {
  int32_t id;                             // page id and template id
  PageProcedure procedure;                // its dialog procedure
  void (*enter)(InstallerState* state);   // its enter step
  void (*leave)(InstallerState* state);   // its leave step
};

const PageEntry PAGE_TABLE[] = {
    {PAGE_WELCOME, WelcomePageProc, WelcomePageEnter, PageLeave},
    {PAGE_PROGRESS, ProgressPageProc, ProgressPageEnter, PageLeave},
    {PAGE_FINISH, FinishPageProc, FinishPageEnter, PageLeave},
    {PAGE_LICENSE, LicensePageProc, LicensePageEnter, PageLeave},
};

const PageEntry* FindPage(int32_t id) {
  for (const PageEntry& entry : PAGE_TABLE) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

void FailPageSwitch(InstallerState* state, const char* text) {
  ShowPageMessageBox(nullptr, text, SET_PAGE_BOX_TITLE, MESSAGE_BOX_WARNING);
  EndMessageLoop(1);
  UnlockState(state);
}

// Every record made, kept reachable for the life of the process: worker threads
// are never joined and may use it until the very end, so it is never freed.
void KeepForGood(InstallerState* state) {
  static auto* kept = new std::vector<InstallerState*>();
  kept->push_back(state);
}

WindowHandle CurrentPageWindow(void* context) {
  // Read without the lock: only this thread ever writes page_window.
  return static_cast<InstallerState*>(context)->page_window;
}

}  // namespace

void PageLeave(InstallerState* /*state*/) {}

void SetPage(InstallerState* state, int32_t page_id) {
  if (page_id == state->current_page) return;
  LockState(state);

  PageRect old_rect{};
  bool have_rect = false;
  if (state->page_window != nullptr) {
    if (const PageEntry* old_page = FindPage(state->current_page)) old_page->leave(state);
    have_rect = GetPageRect(state->page_window, &old_rect);
    DestroyPage(state->page_window);
    state->page_window = nullptr;
  }

  const PageEntry* page = FindPage(page_id);
  if (page == nullptr) {
    char text[BOX_TEXT_CAPACITY];
    FormatString(text, BOX_TEXT_CAPACITY, "SetPage( %d ): Bad dialog ID.", page_id);
    FailPageSwitch(state, text);
    return;
  }

  state->page_window = CreatePage(state->instance, page_id, page->procedure);
  if (state->page_window == nullptr) {
    char reason[BOX_TEXT_CAPACITY];
    reason[0] = '\0';
    LastSystemErrorText(reason, BOX_TEXT_CAPACITY);
    char text[BOX_TEXT_CAPACITY];
    FormatString(text, BOX_TEXT_CAPACITY, "SetPage( %d ): %s", page_id, reason);
    FailPageSwitch(state, text);
    return;
  }

  SetPageTitle(state->page_window, PAGE_TITLE);
  if (have_rect) MovePage(state->page_window, old_rect);
  AttachPageData(state->page_window, state);
  ShowPage(state->page_window);
  state->current_page = page_id;
  page->enter(state);
  UnlockState(state);
}

int32_t RunInstaller(ModuleHandle instance) {
  // The record must outlive every worker thread: it is allocated once and left
  // for the end of the process to reclaim.
  auto* state = static_cast<InstallerState*>(std::calloc(1, sizeof(InstallerState)));
  if (state == nullptr) return 0;
  KeepForGood(state);
  state->instance = instance;
  InitLock(&state->lock);
  InitPageControls();
  SetPage(state, PAGE_WELCOME);
  RunMessageLoop(CurrentPageWindow, state);
  if (state->page_window != nullptr) MinimisePage(state->page_window);
  return 0;
}

// ---- procedure of the pages that mirror the record ----

intptr_t RunRefreshingPage(const RefreshingPage& handlers, WindowHandle page, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
  auto* state = static_cast<InstallerState*>(PageData(page));
  LockState(state);
  intptr_t handled = 0;
  if (state != nullptr) {
    switch (message) {
      case PAGE_MSG_CLOSE:
        EndMessageLoop(0);
        handled = 1;
        break;
      case PAGE_MSG_COMMAND:
        handlers.command(state, page, CommandControlId(wparam));
        handled = 1;
        break;
      case PAGE_MSG_REFRESH:
        handlers.refresh(state, page, static_cast<int32_t>(lparam));
        handled = 1;
        break;
      default:
        break;
    }
  }
  UnlockState(state);
  return handled;
}

// Drives the four pages on the stand-in dialogs with arbitrary user input and
// arbitrary record values: typed and browsed directories of any length and bytes,
// odd archive sizes and counts, any phase, any control id, refresh values of any
// sign. The pages must never write outside their buffers or divide by zero.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/page_services.h"
#include "frontend/state.h"
#include "platform/dialog.h"
#include "platform/refresh.h"
#include "platform/resources.h"

namespace {

// The controls the pages address, with the kinds and initial states of the templates.
const ControlTemplate WELCOME[] = {
    {1006, CONTROL_KIND_EDIT, "", true, true},           {1007, CONTROL_KIND_BUTTON, "Browse", true, true},
    {1017, CONTROL_KIND_CHECKBOX, "", true, true},       {1016, CONTROL_KIND_CHECKBOX, "", true, true},
    {1015, CONTROL_KIND_CHECKBOX, "", true, true},       {1005, CONTROL_KIND_STATIC, "Checking", true, true},
    {1001, CONTROL_KIND_PROGRESS, "", true, true},       {1002, CONTROL_KIND_BUTTON, "&Install", false, true},
};
const ControlTemplate PROGRESS[] = {
    {1008, CONTROL_KIND_STATIC, "", true, true}, {1005, CONTROL_KIND_STATIC, "", true, true},
    {1001, CONTROL_KIND_PROGRESS, "", true, true}, {1003, CONTROL_KIND_BUTTON, "&Abort Install", true, true},
};
const ControlTemplate FINISH[] = {
    {1012, CONTROL_KIND_EDIT, "", true, true},     {1014, CONTROL_KIND_CHECKBOX, "", true, true},
    {1009, CONTROL_KIND_BUTTON, "", true, true},   {1010, CONTROL_KIND_BUTTON, "", true, true},
    {1013, CONTROL_KIND_BUTTON, "", true, true},
};
const ControlTemplate LICENSE[] = {
    {1017, CONTROL_KIND_EDIT, "", true, true},
    {1003, CONTROL_KIND_BUTTON, "", true, true},
    {1016, CONTROL_KIND_BUTTON, "", true, true},
};

// Input is consumed from the front; reads past the end give zeros.
struct Input {
  const uint8_t* data;  // remaining bytes
  size_t size;          // how many
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  std::string Text() {
    size_t length = static_cast<size_t>(Byte()) * 8 + Byte() % 8;  // up to 2047: past every buffer
    std::string out;
    while (length-- > 0 && size > 0) out += static_cast<char>(Byte() | 1);  // never a zero byte
    return out;
  }
};

const char* Located(InstallerState*) { return nullptr; }
void NoRegistry(InstallerState*) {}
bool NoGame(InstallerState*) { return false; }
uint32_t NoWork(void*) { return 0; }
void NoDownload(InstallerState*) {}
ThreadHandle NoThread(ThreadRoutine, void*, ThreadPriority) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetPageStandIn();
  RunPendingRefreshes();
  RegisterPageTemplate(PAGE_WELCOME, WELCOME, sizeof WELCOME / sizeof WELCOME[0]);
  RegisterPageTemplate(PAGE_PROGRESS, PROGRESS, sizeof PROGRESS / sizeof PROGRESS[0]);
  RegisterPageTemplate(PAGE_FINISH, FINISH, sizeof FINISH / sizeof FINISH[0]);
  RegisterPageTemplate(PAGE_LICENSE, LICENSE, sizeof LICENSE / sizeof LICENSE[0]);
  Services() = PageServices{Located, NoRegistry, NoGame, NoWork, NoWork, NoWork, NoDownload, NoThread};

  Input in{data, size};
  const std::string licence = in.Text();
  RegisterTextResource(RESOURCE_LICENSE_TEXT, "TEXT", licence.data(), static_cast<int32_t>(licence.size()));

  auto state = std::make_unique<InstallerState>();
  std::memset(static_cast<void*>(state.get()), 0, sizeof(InstallerState));
  InitLock(&state->lock);
  SetPage(state.get(), PAGE_WELCOME);

  for (int steps = 0; steps < 64 && in.size > 0 && state->page_window != nullptr; ++steps) {
    WindowHandle page = state->page_window;
    switch (in.Byte() % 8) {
      case 0: SetControlText(page, CONTROL_GAME_DIR, in.Text().c_str()); break;
      case 1: {
        const std::string path = in.Text();
        ScriptOpenFileAnswer(path.c_str(), in.Int());
        SendPageMessage(page, PAGE_MSG_COMMAND, CONTROL_BROWSE, 0);
        break;
      }
      case 2: PostRefresh(page, in.Int()); break;
      case 3:
        state->integrity_done = in.Byte() & 1;
        state->archive_ok = in.Byte() & 1;
        state->search_done = in.Byte() & 1;
        state->archive_size = in.Int();
        state->archive_bytes_read = in.Int();
        break;
      case 4:
        state->phase = in.Int();
        state->abort_requested = in.Byte() & 1;
        state->update_status = in.Int();
        CopyString(state->current_entry, TEXT_CAPACITY, in.Text().c_str());
        break;
      case 5: CopyString(state->error_text, ERROR_CAPACITY, in.Text().c_str()); break;
      case 6: SendPageMessage(page, PAGE_MSG_COMMAND, static_cast<uintptr_t>(in.Int()), in.Int()); break;
      case 7: SetPage(state.get(), PAGE_WELCOME + in.Byte() % 5); break;
    }
    RunPendingRefreshes();
  }
  if (state->page_window != nullptr) DestroyPage(state->page_window);
  RunPendingRefreshes();
  ClearTextResources();
  return 0;
}

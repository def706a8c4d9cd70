// Shell links through the shell's link object: IShellLinkA for the fields and
// IPersistFile for the file, each created, used and released per call. The file
// name goes to IPersistFile as UTF-16 converted from the ANSI code page.
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstring>

#include "platform/shell_link.h"

namespace {
constexpr int WIDE_PATH_CAPACITY = 2048;

// The link object and its file interface; both released when this goes away.
struct LinkObject {
  IShellLinkA* link = nullptr;  // the shell link's fields
  IPersistFile* file = nullptr; // loading and saving it

  LinkObject() {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
      link = nullptr;
      return;
    }
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) file = nullptr;
  }
  ~LinkObject() {
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
  }
  LinkObject(const LinkObject&) = delete;
  LinkObject& operator=(const LinkObject&) = delete;
  bool Ready() const { return link != nullptr && file != nullptr; }
};

bool WidePath(const char* path, wchar_t* wide) {
  return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, WIDE_PATH_CAPACITY) > 0;
}
}  // namespace

void BeginShellLinks() { CoInitialize(nullptr); }
void EndShellLinks() { CoUninitialize(); }

int32_t LoadShellLink(const char* link_path, ShellLinkText* text) {
  std::memset(text, 0, sizeof *text);
  LinkObject object;
  if (!object.Ready()) return 0;
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!WidePath(link_path, wide)) return 0;
  if (FAILED(object.file->Load(wide, STGM_READ))) return 0;
  object.link->GetDescription(text->description, LINK_TEXT_CAPACITY);
  int index = 0;
  object.link->GetIconLocation(text->icon_path, LINK_TEXT_CAPACITY, &index);
  text->icon_index = index;
  object.link->GetPath(text->target, LINK_TEXT_CAPACITY, nullptr, 0);
  object.link->GetWorkingDirectory(text->working_dir, LINK_TEXT_CAPACITY);
  object.link->GetArguments(text->arguments, LINK_TEXT_CAPACITY);
  // The shell fills what it has; make sure every field ends within its buffer.
  text->description[LINK_TEXT_CAPACITY - 1] = '\0';
  text->icon_path[LINK_TEXT_CAPACITY - 1] = '\0';
  text->target[LINK_TEXT_CAPACITY - 1] = '\0';
  text->working_dir[LINK_TEXT_CAPACITY - 1] = '\0';
  text->arguments[LINK_TEXT_CAPACITY - 1] = '\0';
  return 1;
}

int32_t SaveShellLink(const char* link_path, const ShellLinkText* text) {
  LinkObject object;
  if (!object.Ready()) return 0;
  object.link->SetDescription(text->description);
  object.link->SetIconLocation(text->icon_path, text->icon_index);
  object.link->SetPath(text->target);
  object.link->SetWorkingDirectory(text->working_dir);
  object.link->SetArguments(text->arguments);
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!WidePath(link_path, wide)) return 0;
  return SUCCEEDED(object.file->Save(wide, TRUE)) ? 1 : 0;
}

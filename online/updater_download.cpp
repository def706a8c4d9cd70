// Updater download. The record's lock is held from the path's formatting to the
// start, so game_dir cannot change under the download; every path that took the
// lock releases it, and every path ends with the Winsock clean-up.
#include "online/updater_download.h"

#include <cstdio>

#include "frontend/build_settings.h"
#include "online/http_fetch.h"
#include "online/probe.h"
#include "online/update_check.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/shell.h"
#include "platform/trust.h"

namespace {

void Tell(const char* text) { ShowMessageBox(nullptr, text, UPDATER_CAPTION, BOX_OK); }

// Steps under the lock: fetch, save, verify, start.
void FetchSaveAndStart(InstallerState* state, SignatureCheck check) {
  char target_path[TEXT_CAPACITY];
  const int32_t path_size =
      FormatString(target_path, TEXT_CAPACITY, "%s\\zelnar\\%s", state->game_dir, UPDATER_FILE_NAME);
  // A cut path would name some other file; it is treated as one that cannot be created.
  const bool path_fits = path_size >= 0 && path_size < TEXT_CAPACITY;
  char url[TEXT_CAPACITY];
  FormatString(url, TEXT_CAPACITY, "http://%s%s", Settings().server_host, UPDATER_PATH);

  FetchResult fetched = HttpGet(Settings().server_host, url);
  if (fetched.data == nullptr) {
    Tell(UPDATER_NO_CONNECTION_TEXT);
    return;
  }
  FILE* file = path_fits ? OpenFile(target_path, "wb") : nullptr;
  if (file == nullptr) {
    Tell(UPDATER_CANNOT_STORE_TEXT);
    ReleaseFetchResult(&fetched);
    return;
  }
  std::fwrite(fetched.data, 1, static_cast<size_t>(fetched.length), file);
  std::fclose(file);
  ReleaseFetchResult(&fetched);

  if (!check(target_path, Settings().publisher)) {
    Tell(UPDATER_NOT_TRUSTED_TEXT);
    return;
  }
  ShellOpen(target_path);
}

}  // namespace

void DownloadUpdaterWith(InstallerState* state, SignatureCheck check) {
  char address[32];
  FormatServerAddress(address, sizeof(address));
  if (!NetStartup() || !ProbeServer(address)) {
    Tell(UPDATER_NO_CONNECTION_TEXT);
    NetCleanup();
    return;
  }
  LockState(state);
  FetchSaveAndStart(state, check);
  UnlockState(state);
  NetCleanup();
}

void DownloadUpdater(InstallerState* state) { DownloadUpdaterWith(state, IsSignedByPublisher); }

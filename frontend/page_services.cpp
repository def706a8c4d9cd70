// Binds the pages to the real workers and the platform's threads.
#include "frontend/page_services.h"

#include "platform/command_line.h"
#include "platform/refresh.h"
#include "workers/extraction_callbacks.h"
#include "workers/game_directory.h"
#include "workers/locate_archive.h"

// The install worker and the updater download are being finished beside the pages;
// until their headers exist the stub installs nothing and offers no download.
#if __has_include("workers/install_worker.h")
#include "workers/install_worker.h"
#define ZELNAR_HAVE_INSTALL_WORKER 1
#endif
#if __has_include("online/updater_download.h")
#include "online/updater_download.h"
#define ZELNAR_HAVE_UPDATER_DOWNLOAD 1
#endif

namespace {
const char* LocateOwnArchive(InstallerState* state) { return LocateArchive(state, ProcessCommandLine()); }

#if !defined(ZELNAR_HAVE_INSTALL_WORKER)
uint32_t InstallWorker(void* argument) {
  auto* state = static_cast<InstallerState*>(argument);
  LockState(state);
  AddError(state, nullptr, "This build cannot install yet.");
  state->phase = PHASE_DONE;
  PostRefresh(state->page_window, 0);
  UnlockState(state);
  return 0;
}
#endif
#if !defined(ZELNAR_HAVE_UPDATER_DOWNLOAD)
void DownloadUpdater(InstallerState* /*state*/) {}
#endif
}  // namespace

PageServices DefaultServices() {
  return PageServices{LocateOwnArchive, ReadRegisteredGameDir, IsGameDirectory, SearchThread,
                      IntegrityThread,  InstallWorker,         DownloadUpdater, StartThread};
}

PageServices& Services() {
  static PageServices services = DefaultServices();
  return services;
}

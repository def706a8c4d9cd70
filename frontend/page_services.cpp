// Binds the pages to the real workers and the platform's threads.
#include "frontend/page_services.h"

#include "online/updater_download.h"
#include "platform/command_line.h"
#include "workers/game_directory.h"
#include "workers/install_worker.h"
#include "workers/locate_archive.h"

namespace {
// Fits LocateArchive, which also needs the command line, to the one-argument shape of the
// locate_archive member.
const char* LocateOwnArchive(InstallerState* state) { return LocateArchive(state, ProcessCommandLine()); }
}  // namespace

PageServices DefaultServices() {
  return PageServices{LocateOwnArchive, ReadRegisteredGameDir, IsGameDirectory, SearchThread,
                      IntegrityThread,  InstallWorker,         DownloadUpdater, StartThread};
}

PageServices& Services() {
  // Made from the real services on first use; tests overwrite members through this reference and
  // restore them from DefaultServices.
  static PageServices services = DefaultServices();
  return services;
}

// The work the pages start or call: archive location, the registry and the
// directory probe, the worker threads and the updater download. The pages reach
// them through this one record so tests can put recording stand-ins in their place.
#pragma once

#include <cstdint>

#include "frontend/state.h"
#include "platform/thread.h"

struct PageServices {
  // LocateArchive on the process command line: null when found, else a failure text.
  const char* (*locate_archive)(InstallerState* state);
  void (*read_registered_game_dir)(InstallerState* state);  // registry value into game_dir
  bool (*is_game_directory)(InstallerState* state);         // game_dir holds quake3.exe
  ThreadRoutine search_thread;                              // search of the fixed drives
  ThreadRoutine integrity_thread;                           // byte sum of the archive
  ThreadRoutine install_worker;                             // the install sequence
  void (*download_updater)(InstallerState* state);          // finish page's update button
  // Starts a detached thread; null when it cannot be started.
  ThreadHandle (*start_thread)(ThreadRoutine routine, void* argument, ThreadPriority priority);
};

// The services in use: the real ones unless a test replaced them.
PageServices& Services();
// The real services, for restoring after a test.
PageServices DefaultServices();

// The finish page's "check for updates": fetch the online updater, save it in the
// mod's directory and start it, but only when its signature names the approved
// publisher. Failures are told in message boxes.
#pragma once

#include "frontend/state.h"

constexpr const char* UPDATER_CAPTION = "Update Zelnar";
constexpr const char* UPDATER_PATH = "/files/zelnarinstall.exe";
constexpr const char* UPDATER_FILE_NAME = "zelnarinstall.exe";
constexpr const char* UPDATER_NO_CONNECTION_TEXT =
    "You must have a connection to the internet\r\nto download the latest updates.";
constexpr const char* UPDATER_CANNOT_STORE_TEXT = "Couldn't store files required\r\nto download the latest updates.";
constexpr const char* UPDATER_NOT_TRUSTED_TEXT =
    "The downloaded updater is not signed by the Zelnar publisher,\r\nso it has not been started.";

// Whether the saved file may be started (path, approved publisher).
using SignatureCheck = bool (*)(const char* path, const char* publisher);

void DownloadUpdater(InstallerState* state);
// The same with the signature check given; DownloadUpdater passes the platform's.
void DownloadUpdaterWith(InstallerState* state, SignatureCheck check);

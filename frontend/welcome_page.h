// The welcome page's texts and its decisions that other code and the tests share.
#pragma once

#include <cstdint>

#include "frontend/state.h"
#include "platform/dialog.h"

constexpr const char* WELCOME_CHECKING_CLAUSE = "Checking archive integrity...";
constexpr const char* WELCOME_CORRUPT_CLAUSE = "Archive corrupt, unable to continue. Get Zelnar from ";
constexpr const char* WELCOME_LOOKING_CLAUSE = "Looking for your Quake 3 directory...";
constexpr const char* WELCOME_BOX_TITLE = "Zelnar Installer";
constexpr const char* WELCOME_INVALID_DIRECTORY = "The Q3 directory you specified is invalid";
constexpr const char* WELCOME_MISSING_DIRECTORY = "You must specify the Q3 directory becore continuing";

// Composes the welcome status line from the record into scratch_text (without
// touching any control; the caller fills the directory box). Returns true when the
// directory box should be filled from game_dir if it is empty.
bool ComposeWelcomeStatus(InstallerState* state);

// Bar position for a refresh carrying byte count value.
int32_t WelcomeBarPosition(const InstallerState* state, int32_t value);

// Enables or disables Install from the record and moves the focus to it when it
// was disabled, unless the user is in the directory box.
void RunEnablingStep(InstallerState* state, WindowHandle page);

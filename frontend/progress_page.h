// The progress page's texts and its arithmetic, shared with the tests.
#pragma once

#include <cstdint>

#include "frontend/state.h"

constexpr const char* PROGRESS_EXTRACT_FORMAT = "%s (%d%% complete)";
constexpr const char* PROGRESS_SHORTCUTS_TEXT = "Creating shortcuts.";
constexpr const char* PROGRESS_ONLINE_CHECK_TEXT = "Creating online for newer updates.";
constexpr const char* PROGRESS_CLEANUP_TEXT = "Cleaning up install files.";
constexpr const char* PROGRESS_FAILED_TEXT = "Installation failed.";
constexpr const char* PROGRESS_COMPLETE_TEXT = "Installation complete.";

// Truncates toward zero like a cast, but a value beyond the 32-bit range (a count
// far above the archive's size) ends at the range's edge instead of being undefined.
int32_t TruncateToInt32(double value);
// Percentage of the archive read: division first, then times 100, truncated.
int32_t ExtractionPercent(const InstallerState* state);
// Bar position for a refresh carrying byte count value.
int32_t ProgressBarPosition(const InstallerState* state, int32_t value);
// Composes the status line for the current phase into scratch_text.
void ComposeProgressStatus(InstallerState* state);

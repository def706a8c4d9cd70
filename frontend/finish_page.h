// The finish page's outcome texts and the choice between them, shared with the
// headless install, which reports the same outcome on its terminal.
#pragma once

#include <cstdint>

#include "frontend/state.h"

constexpr const char* FINISH_ABORTED_TEXT =
    "Installation has been aborted.\r\n\r\nYou cannot play Zelnar until the installation has been completed.";
constexpr const char* FINISH_UNCHECKED_TEXT =
    "Installation is complete!\r\n\r\nNew versions of Zelnar become available regularly and it's recommended "
    "that you check online for updates now. Updates can be installed automatically either by clicking the "
    "button below or invoking the 'Update Zelnar' icon on your desktop. Note that you'll need to be connected "
    "to the internet to run the automatic online update.";
// Followed by the web site's host name and ".".
constexpr const char* FINISH_CURRENT_TEXT =
    "Installation is complete and your version of Zelnar is completely up to date!\r\n\r\nYou can play Zelnar "
    "right away by clicking the 'Play Zelnar' icon on your desktop, or by connecting to a server running "
    "Zelnar.\r\n\r\nTo check for updates in the future, double-click the 'Update Zelnar' icon on your "
    "desktop, or visit ";
constexpr const char* FINISH_REQUIRED_TEXT =
    "Installation is complete but further updates to Zelnar are required before you are able to play "
    "online.\r\n\r\nUpdates can be installed automatically either by clicking the button below, or by invoking "
    "the 'Update Zelnar' icon on your desktop. Note that you need to be connected to the internet to run the "
    "online updater.";
constexpr const char* README_LOCATION_FORMAT = "file://%s\\zelnar\\readme.html";

enum FinishOutcome : int32_t {
  FINISH_ERRORS = 0,     // the error report is shown
  FINISH_ABORTED = 1,    // the user aborted
  FINISH_UNCHECKED = 2,  // complete; no answer about updates
  FINISH_CURRENT = 3,    // complete and current
  FINISH_REQUIRED = 4,   // complete; updates required before online play
};

// Picks the outcome from the record (error report, abort, update status, in that
// order) and writes its text into text[cap]. The caller holds the lock.
FinishOutcome ChooseFinishOutcome(const InstallerState* state, char* text, int32_t cap);
// The three completion outcomes offer to open the readme; the other two do not.
inline bool OffersReadme(FinishOutcome outcome) { return outcome >= FINISH_UNCHECKED; }

// The finish page's outcome: which of its five texts the record calls for, and the
// text itself. Kept free of any window code so the page and the headless install
// tell the same story.
#pragma once

#include <cstdint>

#include "frontend/state.h"

enum OutcomeKind : int32_t {
  OUTCOME_ERRORS = 0,     // the error report is not empty
  OUTCOME_ABORTED = 1,    // the user pressed Abort
  OUTCOME_UNCHECKED = 2,  // complete; no answer from the online check
  OUTCOME_CURRENT = 3,    // complete and up to date
  OUTCOME_REQUIRED = 4,   // complete; updates needed before online play
};

// Picks the outcome from error_text, abort_requested and update_status, in that order.
OutcomeKind PickOutcome(const InstallerState* state);
// Writes the outcome text into out[cap] (ERROR_CAPACITY holds every text) and
// returns its kind. The caller holds the lock.
OutcomeKind OutcomeText(const InstallerState* state, char* out, int32_t cap);
// True for the three completion texts: the readme box is ticked and shown.
bool OutcomeOffersReadme(OutcomeKind kind);

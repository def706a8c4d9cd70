// The five outcome texts of the finish page, as the product words them.
#include "workers/outcome.h"

#include "frontend/build_settings.h"

namespace {
constexpr const char* ABORTED_TEXT =
    "Installation has been aborted.\r\n\r\nYou cannot play Zelnar until the installation has been completed.";
constexpr const char* UNCHECKED_TEXT =
    "Installation is complete!\r\n\r\nNew versions of Zelnar become available regularly and it's recommended that "
    "you check online for updates now. Updates can be installed automatically either by clicking the button below "
    "or invoking the 'Update Zelnar' icon on your desktop. Note that you'll need to be connected to the internet to "
    "run the automatic online update.";
constexpr const char* CURRENT_TEXT =
    "Installation is complete and your version of Zelnar is completely up to date!\r\n\r\nYou can play Zelnar right "
    "away by clicking the 'Play Zelnar' icon on your desktop, or by connecting to a server running Zelnar.\r\n\r\nTo "
    "check for updates in the future, double-click the 'Update Zelnar' icon on your desktop, or visit ";
constexpr const char* REQUIRED_TEXT =
    "Installation is complete but further updates to Zelnar are required before you are able to play online.\r\n\r\n"
    "Updates can be installed automatically either by clicking the button below, or by invoking the 'Update Zelnar' "
    "icon on your desktop. Note that you need to be connected to the internet to run the online updater.";
}  // namespace

// Error text wins over an abort, and an abort wins over the update status. A run that filled
// error_text and was also aborted shows the error report. Any update_status other than
// UPDATE_CURRENT or UPDATE_REQUIRED falls through to OUTCOME_UNCHECKED.
OutcomeKind PickOutcome(const InstallerState* state) {
  // Only the first character is tested, so any non-empty report counts as an error.
  if (state->error_text[0] != '\0') return OUTCOME_ERRORS;
  if (state->abort_requested != 0) return OUTCOME_ABORTED;
  if (state->update_status == UPDATE_CURRENT) return OUTCOME_CURRENT;
  if (state->update_status == UPDATE_REQUIRED) return OUTCOME_REQUIRED;
  return OUTCOME_UNCHECKED;
}

// The kind comes from PickOutcome, and each branch writes at most cap bytes into out. The kind is
// returned so the caller can pass it to OutcomeOffersReadme without picking again.
OutcomeKind OutcomeText(const InstallerState* state, char* out, int32_t cap) {
  const OutcomeKind kind = PickOutcome(state);
  switch (kind) {
    case OUTCOME_ERRORS: CopyString(out, cap, state->error_text); break;
    case OUTCOME_ABORTED: CopyString(out, cap, ABORTED_TEXT); break;
    // CURRENT_TEXT ends with "or visit ", so the configured website host and a closing period
    // finish the sentence.
    case OUTCOME_CURRENT: FormatString(out, cap, "%s%s.", CURRENT_TEXT, Settings().website_host); break;
    case OUTCOME_REQUIRED: CopyString(out, cap, REQUIRED_TEXT); break;
    case OUTCOME_UNCHECKED: CopyString(out, cap, UNCHECKED_TEXT); break;
  }
  return kind;
}

// CURRENT, REQUIRED and UNCHECKED all return true.
bool OutcomeOffersReadme(OutcomeKind kind) { return kind != OUTCOME_ERRORS && kind != OUTCOME_ABORTED; }

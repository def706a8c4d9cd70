// Control and resource ids shared by the page code, the resource script and the
// tests. The numbers are fixed by the dialog templates the installer ships.
#pragma once

#include <cstdint>

// Controls, by the role they play on their page.
constexpr int32_t CONTROL_PROGRESS_BAR = 1001;       // welcome, progress
constexpr int32_t CONTROL_INSTALL = 1002;            // welcome
constexpr int32_t CONTROL_ABORT = 1003;              // progress, licence
constexpr int32_t CONTROL_STATUS = 1005;             // welcome, progress
constexpr int32_t CONTROL_GAME_DIR = 1006;           // welcome
constexpr int32_t CONTROL_BROWSE = 1007;             // welcome
constexpr int32_t CONTROL_PROGRESS_NOTE = 1008;      // progress: nothing writes it
constexpr int32_t CONTROL_WEBSITE = 1009;            // finish
constexpr int32_t CONTROL_CHECK_UPDATES = 1010;      // finish
constexpr int32_t CONTROL_OUTCOME = 1012;            // finish
constexpr int32_t CONTROL_FINISH = 1013;             // finish
constexpr int32_t CONTROL_OPEN_README = 1014;        // finish
constexpr int32_t CONTROL_CHECK_ONLINE = 1015;       // welcome
constexpr int32_t CONTROL_DESKTOP_SHORTCUTS = 1016;  // welcome
constexpr int32_t CONTROL_MENU_SHORTCUTS = 1017;     // welcome
constexpr int32_t CONTROL_ACCEPT = 1016;             // licence
constexpr int32_t CONTROL_LICENSE_TEXT = 1017;       // licence

// Resources other than the four dialog templates (whose ids are the page ids).
constexpr int32_t RESOURCE_SIDE_PICTURE = 112;  // bitmap down the left of every page
constexpr int32_t RESOURCE_ICON = 117;          // icon group of the program
constexpr int32_t RESOURCE_LICENSE_TEXT = 119;  // licence text, resource type "TEXT"

// Both progress bars run from 0 to this.
constexpr int32_t PROGRESS_RANGE = 1024;

// The title every page carries.
constexpr const char* PAGE_TITLE = "Zelnar Installer - Beta 1H Update";

// The settings block with the defaults of an unfilled stub.
#include "frontend/build_settings.h"

namespace {
// Not const: it must stay in the initialised data that the packer patches, and
// the compiler may not fold its values into the code.
BuildSettings g_settings = {
    "ZELNAR-SETTINGS",
    SETTINGS_VERSION,
    0,
    0,
    (127u << 24) | 1u,
    80,
    "localhost",
    "localhost",
    "http://localhost/",
    "Zelnar Project",
};
}  // namespace

BuildSettings& Settings() { return g_settings; }

// Off Win32 there is no code signing, so no downloaded file is ever started.
#include "platform/trust.h"

bool IsSignedByPublisher(const char* /*path*/, const char* /*publisher*/) { return false; }

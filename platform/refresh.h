// Delivery of MSG_REFRESH to the page on screen. On Win32 it is a posted window
// message. Elsewhere a queue stands in for the message loop: notifications are
// run on the thread that owns the pages, in posting order, and those for a page
// that no longer exists are dropped.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// Queues a refresh with one 32-bit value for the given page window; never blocks
// on the page. A null window drops the notification.
void PostRefresh(WindowHandle window, int32_t value);

#if !defined(_WIN32)
using RefreshHandler = void (*)(WindowHandle window, int32_t value, void* context);

// Makes window a live target; its notifications run handler(window, value, context).
void RegisterRefreshTarget(WindowHandle window, RefreshHandler handler, void* context);
// The window is gone: queued and later notifications for it are dropped.
void UnregisterRefreshTarget(WindowHandle window);
// Runs every queued notification whose target is live; returns how many ran.
int RunPendingRefreshes();
// Waits up to timeout_ms for a notification to be queued; true if one is pending.
bool WaitForRefresh(uint32_t timeout_ms);
#endif

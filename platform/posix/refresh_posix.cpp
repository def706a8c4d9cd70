// The stand-in for posted window messages: one process-wide queue of
// (window, value) pairs, drained by the thread that owns the pages.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/refresh.h"

namespace {
struct Target {
  WindowHandle window;     // the live page
  RefreshHandler handler;  // its reaction
  void* context;           // passed back to the handler
};

struct RefreshQueue {
  std::mutex mutex;                                     // guards the two lists
  std::condition_variable posted;                       // signalled on every post
  std::deque<std::pair<WindowHandle, int32_t>> queue;   // pending, in posting order
  std::vector<Target> targets;                          // live windows
};

RefreshQueue& Queue() {
  static RefreshQueue queue;
  return queue;
}
}  // namespace

void PostRefresh(WindowHandle window, int32_t value) {
  if (window == nullptr) return;
  RefreshQueue& q = Queue();
  {
    std::lock_guard<std::mutex> guard(q.mutex);
    q.queue.emplace_back(window, value);
  }
  q.posted.notify_all();
}

void RegisterRefreshTarget(WindowHandle window, RefreshHandler handler, void* context) {
  RefreshQueue& q = Queue();
  std::lock_guard<std::mutex> guard(q.mutex);
  for (Target& t : q.targets) {
    if (t.window == window) {
      t = Target{window, handler, context};
      return;
    }
  }
  q.targets.push_back(Target{window, handler, context});
}

void UnregisterRefreshTarget(WindowHandle window) {
  RefreshQueue& q = Queue();
  std::lock_guard<std::mutex> guard(q.mutex);
  for (size_t i = 0; i < q.targets.size(); ++i) {
    if (q.targets[i].window == window) {
      q.targets.erase(q.targets.begin() + static_cast<long>(i));
      break;
    }
  }
  // A window handle may be reused by a later page; what was posted to the old
  // page must not reach the new one.
  for (auto it = q.queue.begin(); it != q.queue.end();) {
    it = it->first == window ? q.queue.erase(it) : it + 1;
  }
}

int RunPendingRefreshes() {
  RefreshQueue& q = Queue();
  int ran = 0;
  for (;;) {
    Target target{};
    int32_t value = 0;
    {
      std::lock_guard<std::mutex> guard(q.mutex);
      if (q.queue.empty()) return ran;
      auto [window, posted_value] = q.queue.front();
      q.queue.pop_front();
      bool live = false;
      for (const Target& t : q.targets) {
        if (t.window == window) {
          target = t;
          live = true;
        }
      }
      if (!live) continue;
      value = posted_value;
    }
    // The handler runs without the queue's mutex: it may post or unregister.
    target.handler(target.window, value, target.context);
    ++ran;
  }
}

bool WaitForRefresh(uint32_t timeout_ms) {
  RefreshQueue& q = Queue();
  std::unique_lock<std::mutex> guard(q.mutex);
  return q.posted.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return !q.queue.empty(); });
}

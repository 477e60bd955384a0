#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "shell/callback_guard.h"
#include "shell/main_thread.h"

namespace tallowmere {

namespace {

std::thread::id main_thread_id;

// One queue for every thread, drained by one idle source at a time, so the order of posting is the
// order of running.
struct PostedWork {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool scheduled = false;
};

PostedWork& posted_work() {
  static auto* work = new PostedWork;  // lives until the process ends; never destroyed under a poster
  return *work;
}

gboolean drain(gpointer) {
  auto& posted = posted_work();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted.mutex);
    batch.swap(posted.queue);
    posted.scheduled = false;
  }
  for (auto& work : batch)
    run_guarded("posted work", work);
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void post_to_main_thread(std::function<void()> work) {
  auto& posted = posted_work();
  std::lock_guard lock(posted.mutex);
  posted.queue.push_back(std::move(work));
  if (!posted.scheduled) {
    posted.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) {
        run_guarded("posted work", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main_thread(std::function<void()> work) {
  if (on_main_thread()) {
    work();
  } else {
    post_to_main_thread(std::move(work));
  }
}

}  // namespace tallowmere

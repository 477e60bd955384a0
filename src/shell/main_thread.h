#pragma once

#include <chrono>
#include <functional>

namespace tallowmere {

// Remembers the calling thread as the one that runs the event loop. Called once, at start-up.
void mark_main_thread();
bool on_main_thread();

// Runs work on the main thread: at once when called there, otherwise posted to the event loop.
// Posted work runs in the order it was posted, whatever thread posted it. Work posted after the
// event loop has ended never runs.
void run_on_main_thread(std::function<void()> work);

// Posts even when called on the main thread (the work runs on a later turn of the loop).
void post_to_main_thread(std::function<void()> work);

// Runs work on the main thread once `delay` has passed.
void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace tallowmere

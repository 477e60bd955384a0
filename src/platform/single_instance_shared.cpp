/*
 * Shared by the platform guards: receive() may start only for a primary instance not yet
 * receiving, and the running instance is sought by retrying the caller's look.
 */
#include "platform/single_instance_shared.h"

#include <thread>

namespace tallowmere {

Status check_can_receive(InstanceRole role, bool receiving_already) {
  if (role != InstanceRole::primary) return Error{"only the running instance receives hand-overs"};
  if (receiving_already) return Error{"hand-overs are received already"};
  return success();
}

Status find_running_instance(const std::function<bool()>& look) {
  for (int attempt = 1; attempt <= HAND_OVER_ATTEMPTS; ++attempt) {
    if (look()) return success();
    // No pause follows the last try: 40 tries leave 39 pauses of 25 ms, 975 ms plus the looks' own
    // time.
    if (attempt < HAND_OVER_ATTEMPTS) std::this_thread::sleep_for(HAND_OVER_ATTEMPT_PAUSE);
  }
  return Error{"no running instance took the hand-over"};
}

}  // namespace tallowmere

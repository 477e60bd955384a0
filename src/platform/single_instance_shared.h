#pragma once

#include <functional>

#include "base/result.h"
#include "platform/single_instance.h"

namespace tallowmere {

// What the guards of every platform share.

// Whether SingleInstance::receive() may start: only the primary instance receives, and only once.
Status check_can_receive(InstanceRole role, bool receiving_already);

// Calls `look` until it has found the running instance, HAND_OVER_ATTEMPTS times at most and
// HAND_OVER_ATTEMPT_PAUSE apart: the running instance may still be starting (its guard taken, its
// receiver not yet up) or ending.
Status find_running_instance(const std::function<bool()>& look);

}  // namespace tallowmere

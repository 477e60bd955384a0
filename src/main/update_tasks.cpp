#include "main/update_tasks.h"

namespace tallowmere {

// The update service is not wired in yet: the check leaves its status at "checking" and an install
// request does nothing.
void check_for_update(const AppHandle&) {}

void install_update(const AppHandle&) {}

}  // namespace tallowmere

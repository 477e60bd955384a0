#pragma once

#include <windows.h>

#include "base/result.h"
#include "platform/single_instance.h"

namespace tallowmere {

// What creating the guard's named mutex tells about this process: whether CreateMutexW gave a handle,
// and the error it left (GetLastError). Fails when the outcome says nothing about a running instance.
Result<InstanceRole> role_from_mutex(bool handle_given, DWORD error);

}  // namespace tallowmere

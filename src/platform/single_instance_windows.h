#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/single_instance.h"

namespace tallowmere {

// What creating the guard's named mutex tells about this process: whether CreateMutexW gave a handle,
// and the error it left (GetLastError). Fails when the outcome says nothing about a running instance.
Result<InstanceRole> role_from_mutex(bool handle_given, DWORD error);

// A user's security identifier, as the bytes of its SID.
using UserSid = std::vector<BYTE>;

// The user a process runs as: the user of its access token.
Result<UserSid> process_user(HANDLE process);

// The first window of this class and name whose process runs as `user`, else none. Any program may
// make a window of the guard's class and name, and another user's must not learn a launch's command
// line and working folder.
HWND find_hand_over_window(const std::wstring& window_class, const std::wstring& window_name,
                           const UserSid& user);

}  // namespace tallowmere

// The guard on Windows: a named mutex, created initially owned, decides which instance is first; the
// first instance's invisible hand-over window receives every later launch as a WM_COPYDATA message.
//
// The names carry no namespace prefix, so each signed-in user's session has a guard of its own.
//
// Unlike the Linux guard, the receiver cannot drop a hand-over whose sender has given up waiting: once
// SendMessageTimeoutW has timed out the system may still deliver the message, and nothing tells the
// window procedure that its sender has stopped waiting.
#include <windows.h>

#include <exception>
#include <string>

#include "base/fail_fast.h"
#include "platform/os_error.h"
#include "platform/single_instance.h"
#include "platform/single_instance_shared.h"
#include "platform/single_instance_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace tallowmere {
namespace {

constexpr LRESULT ANSWER = 1;

struct Names {
  std::wstring mutex;
  std::wstring window_class;
  std::wstring window;
};

Names guard_names(std::string_view identifier) {
  const std::wstring base = utf8_to_wide(identifier);
  return Names{base + L"-sim", base + L"-sic", base + L"-siw"};
}

HINSTANCE this_module() {
  return GetModuleHandleW(nullptr);
}

// What the window procedure reaches through the window: the callback to hand each launch to.
struct Receiver {
  SingleInstance::HandOverCallback callback;
  bool destroying = false;  // set by the guard just before it destroys the window
};

// Answers every WM_COPYDATA with 1; hand-overs of the two known kinds reach the callback first, on the
// thread that owns the window, which is where the system delivers the message.
//
// Any program on the desktop may send this window any message. Those that would end it, rename it or
// swap its receiver are refused unless they come from the guard itself: later launches find the
// window by its name, and a window gone while the mutex is held would leave every later launch lost.
// A posted WM_QUIT never reaches a window procedure: it ends the message loop of the window's thread,
// the program's event loop, and so the program, which releases the guard.
LRESULT CALLBACK hand_over_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* receiver = reinterpret_cast<Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      // Sent again later, it would swap the receiver, and its default handling would rename the window.
      if (receiver != nullptr) return FALSE;
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      break;
    }
    case WM_SETTEXT:
      return FALSE;
    // Only the guard's record ends the window, with DestroyWindow; tools that close every top-level
    // window send WM_CLOSE.
    case WM_CLOSE:
      return 0;
    case WM_DESTROY:
    case WM_NCDESTROY:
      // Sent by another program these destroy nothing, but the default handling of WM_NCDESTROY would
      // drop the window's name.
      if (receiver == nullptr || !receiver->destroying) return 0;
      if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (receiver == nullptr || copy == nullptr || copy->cbData > HAND_OVER_MAX_DATA) return ANSWER;
      // A missing data block counts as empty.
      const std::string_view data =
          copy->lpData != nullptr ? std::string_view(static_cast<const char*>(copy->lpData), copy->cbData)
                                  : std::string_view();
      // Nothing may unwind into the system's message dispatch: a failure there ends the process.
      try {
        if (auto hand_over = decode_hand_over(copy->dwData, data)) receiver->callback(std::move(*hand_over));
      } catch (const std::exception& failure) {
        fail_fast(std::string("a hand-over failed: ") + failure.what());
      } catch (...) {
        fail_fast("a hand-over failed");
      }
      return ANSWER;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Whether the window's process runs as `user`. The window's owner is read again once its process is
// open, so that the id cannot have passed to another process meanwhile.
bool window_runs_as(HWND window, const UserSid& user) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return false;
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  DWORD owner_now = 0;
  if (!process || GetWindowThreadProcessId(window, &owner_now) == 0 || owner_now != process_id) return false;
  const auto owner = process_user(process.get());
  return owner && *owner == user;
}

}  // namespace

struct SingleInstance::State {
  InstanceRole role = InstanceRole::secondary;
  Names names;
  UniqueHandle mutex;  // held by the primary instance
  std::unique_ptr<Receiver> receiver;
  ATOM window_class = 0;
  HWND window = nullptr;
  DWORD receiving_thread = 0;  // the one that made the window

  // Windows destroys a window only on the thread that made it; from any other the window would live on
  // and reach the freed receiver with the next hand-over.
  ~State() {
    if (window != nullptr) {
      if (GetCurrentThreadId() != receiving_thread)
        fail_fast("the single-instance guard was released off its receiving thread");
      receiver->destroying = true;
      DestroyWindow(window);
    }
    if (window_class != 0) UnregisterClassW(MAKEINTATOM(window_class), this_module());
    if (mutex) ReleaseMutex(mutex.get());
  }
};

Result<InstanceRole> role_from_mutex(bool handle_given, DWORD error) {
  // A mutex that exists already is the running instance's, and this process does not own it. When
  // that instance runs at a higher integrity level (elevated, as one that an installer started after an
  // update) this process may not even open it.
  if (handle_given ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED)
    return InstanceRole::secondary;
  if (handle_given) return InstanceRole::primary;
  return Error{os_error_text(static_cast<int>(error))};
}

Result<UserSid> process_user(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return Error{last_os_error_text()};
  const UniqueHandle token(opened);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // Memory from new is aligned for the SID's pointer inside.
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return Error{last_os_error_text()};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return Error{os_error_text(ERROR_INVALID_SID)};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return UserSid(bytes, bytes + GetLengthSid(sid));
}

HWND find_hand_over_window(const std::wstring& window_class, const std::wstring& window_name,
                           const UserSid& user) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, window_class.c_str(), window_name.c_str())) != nullptr) {
    if (window_runs_as(window, user)) return window;
  }
  return nullptr;
}

Result<SingleInstance> SingleInstance::acquire(std::string_view identifier) {
  auto state = std::make_unique<State>();
  state->names = guard_names(identifier);
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, state->names.mutex.c_str()));
  const auto role = role_from_mutex(mutex.valid(), GetLastError());
  if (!role) return Error{role.error()};
  state->role = *role;
  if (state->role == InstanceRole::primary) state->mutex = std::move(mutex);
  return SingleInstance(std::move(state));
}

SingleInstance::SingleInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

InstanceRole SingleInstance::role() const {
  return m_state->role;
}

// The system delivers WM_COPYDATA on the window's own thread, the calling one, so `deliver` is not
// needed here.
Status SingleInstance::receive(HandOverCallback callback, MainThreadDelivery /*deliver*/) {
  if (auto allowed = check_can_receive(m_state->role, m_state->window != nullptr); !allowed) return allowed;

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = hand_over_window_procedure;
  window_class.hInstance = this_module();
  window_class.lpszClassName = m_state->names.window_class.c_str();
  m_state->window_class = RegisterClassExW(&window_class);
  if (m_state->window_class == 0) return Error{last_os_error_text()};

  m_state->receiver = std::make_unique<Receiver>(Receiver{std::move(callback)});
  // Invisible (never shown), of zero size, never activated, and a tool window so that it gets no
  // taskbar button. A top-level window rather than a message-only one, which FindWindowW would not find.
  m_state->window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(m_state->window_class),
                                    m_state->names.window.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    this_module(), m_state->receiver.get());
  if (m_state->window == nullptr) return Error{last_os_error_text()};
  m_state->receiving_thread = GetCurrentThreadId();
  // Windows drops a message sent to a process of a higher integrity level unless its window lets it
  // through, so an elevated instance would never hear from a launch at the normal level. Should this
  // fail, launches at the instance's own level still get through.
  ChangeWindowMessageFilterEx(m_state->window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return success();
}

Status SingleInstance::hand_over(const LaunchHandOver& launch) {
  const auto user = process_user(GetCurrentProcess());
  if (!user) return Error{"this process's user is unknown: " + user.error()};
  HWND window = nullptr;
  if (auto found = find_running_instance([&] {
        window = find_hand_over_window(m_state->names.window_class, m_state->names.window, *user);
        return window != nullptr;
      });
      !found) {
    return found;
  }

  // Lets the running instance bring its window to the front, which Windows allows only to a process
  // that the foreground process permits.
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id != 0) AllowSetForegroundWindow(process_id);

  const std::string data = encode_hand_over(launch);
  COPYDATASTRUCT copy{};
  copy.dwData = HAND_OVER_KIND;
  copy.cbData = static_cast<DWORD>(data.size());
  copy.lpData = const_cast<char*>(data.data());
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                          static_cast<UINT>(HAND_OVER_TIMEOUT.count()), &answer) == 0) {
    if (GetLastError() == ERROR_TIMEOUT) return Error{"the running instance did not answer the hand-over"};
    return Error{"the hand-over could not be sent: " + last_os_error_text()};
  }
  return success();
}

}  // namespace tallowmere

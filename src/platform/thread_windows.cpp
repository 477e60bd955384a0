#include <process.h>
#include <windows.h>

#include "base/fail_fast.h"
#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace tallowmere {
namespace {

struct Work {
  std::wstring name;
  std::function<void()> body;
};

// Names the thread for debuggers where the system can (Windows 10, version 1607, and later).
void set_thread_name(const std::wstring& name) {
  using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  // Through a generic function type: the address's own type says nothing of the parameters.
  const auto address = reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription"));
  if (address == nullptr) return;
  reinterpret_cast<SetThreadDescriptionCall>(address)(GetCurrentThread(), name.c_str());
}

unsigned __stdcall run_work(void* data) {
  auto& work = *static_cast<Work*>(data);
  set_thread_name(work.name);
  work.body();
  return 0;
}

}  // namespace

void run_on_thread_and_wait(std::size_t stack_size, const std::string& name, std::function<void()> body) {
  Work work{utf8_to_wide(name), std::move(body)};
  // std::thread cannot choose a stack size; this reserves exactly the size asked for.
  const UniqueHandle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_work, &work,
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
  if (!thread) fail_fast("the thread " + name + " could not be run: " + last_os_error_text());
  if (WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0)
    fail_fast("the thread " + name + " could not be waited for: " + last_os_error_text());
}

}  // namespace tallowmere

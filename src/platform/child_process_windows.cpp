// Child processes on Windows.
//
// The child's standard output and error are named pipes whose ends here are opened for overlapped
// reads. An anonymous pipe (CreatePipe) cannot be waited on with a deadline, and a thread blocked in a
// read of one can only be freed by cancelling that read from outside; an overlapped read instead gives
// an event to wait on, with a time-out, for one stream or several at once. Each stream has at most one
// read in flight, into a buffer of its own. A read that outlives a deadline stays in flight, and the
// bytes it brings are handed out by the next read, so a time-out never loses output.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_command_line.h"

namespace tallowmere {

struct ProcessHandle {
  UniqueHandle process;
};

namespace {

constexpr DWORD PIPE_BUFFER_SIZE = 64 * 1024;

// One stream of the child that this program reads.
class ReadPipe {
 public:
  ReadPipe() = default;
  ReadPipe(const ReadPipe&) = delete;
  ReadPipe& operator=(const ReadPipe&) = delete;
  ~ReadPipe() { close(); }

  // Takes the pipe end; false when no event could be made for it.
  bool open(UniqueHandle handle) {
    m_event = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_event) return false;
    m_handle = std::move(handle);
    m_overlapped.hEvent = m_event.get();
    return true;
  }

  bool is_open() const { return m_handle.valid(); }
  HANDLE handle() const { return m_handle.get(); }
  HANDLE event() const { return m_event.get(); }

  // Bytes are waiting, the stream has ended or a read failed: the next read does not block.
  bool ready() const { return m_start < m_end || m_ended || m_error != ERROR_SUCCESS; }

  // Puts a read in flight unless one is or the stream is ready.
  void start_read() {
    if (m_pending || ready()) return;
    ResetEvent(m_event.get());
    m_start = m_end = 0;
    // Whether it completes at once or later, the event is set and the result is fetched in finish().
    if (ReadFile(m_handle.get(), m_buffer, PIPE_BUFFER_SIZE, nullptr, &m_overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
      m_pending = true;
    } else {
      fail(GetLastError());
    }
  }

  // Takes the result of the read in flight once it has completed, waiting for it when asked.
  void finish(bool wait) {
    if (!m_pending) return;
    DWORD count = 0;
    if (GetOverlappedResult(m_handle.get(), &m_overlapped, &count, wait ? TRUE : FALSE)) {
      m_pending = false;
      m_end = count;  // a write of no bytes completes a read with none: the next read waits again
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;
    m_pending = false;
    fail(error);
  }

  // Copies waiting bytes out; the caller has checked ready().
  ReadChunk take(std::span<char> buffer) {
    if (m_start < m_end) {
      const std::size_t count = std::min<std::size_t>(buffer.size(), m_end - m_start);
      std::memcpy(buffer.data(), m_buffer + m_start, count);
      m_start += count;
      return ReadChunk{ReadStatus::data, count};
    }
    return ReadChunk{ReadStatus::end, 0};
  }

  // The code of a failed read; ERROR_SUCCESS when none failed.
  DWORD error() const { return m_error; }

  // Cancels the read in flight and waits until the system has let go of the buffer.
  void close() {
    if (!m_handle) return;
    if (m_pending) {
      CancelIoEx(m_handle.get(), &m_overlapped);
      finish(true);
    }
    m_handle.reset();
  }

 private:
  void fail(DWORD error) {
    // A broken pipe means every writer has closed its end: the stream's end, not a failure. A read is
    // cancelled only when this end is closed.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) {
      m_ended = true;
    } else {
      m_error = error;
    }
  }

  UniqueHandle m_handle;
  UniqueHandle m_event;
  OVERLAPPED m_overlapped{};
  char m_buffer[PIPE_BUFFER_SIZE];
  std::size_t m_start = 0;
  std::size_t m_end = 0;
  bool m_pending = false;
  bool m_ended = false;
  DWORD m_error = ERROR_SUCCESS;
};

struct PipeEnds {
  UniqueHandle ours;
  UniqueHandle theirs;  // the child's end, inheritable
};

SECURITY_ATTRIBUTES inheritable() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

// A pipe the child writes to and this program reads with overlapped reads: a named pipe of one
// instance, which only this process's own connection can take.
Result<PipeEnds> make_output_pipe() {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\tallowmere-child-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(serial.fetch_add(1)) + L"-" +
                            std::to_wstring(GetTickCount64());
  PipeEnds ends;
  ends.ours = UniqueHandle(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, PIPE_BUFFER_SIZE, 0,
      nullptr));
  if (!ends.ours) return Error{last_os_error_text()};
  SECURITY_ATTRIBUTES attributes = inheritable();
  ends.theirs = UniqueHandle(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &attributes,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!ends.theirs) return Error{last_os_error_text()};
  return ends;
}

// The child's standard input. This program never reads it or waits on it, so a plain pipe does.
Result<PipeEnds> make_input_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return Error{last_os_error_text()};
  PipeEnds ends{UniqueHandle(write_end), UniqueHandle(read_end)};
  if (!SetHandleInformation(ends.theirs.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return Error{last_os_error_text()};
  return ends;
}

// Compares two variable names without regard to case, as Windows does: CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE);
}

// A variable's name: the text before its "=", where a leading "=" belongs to the name (the hidden
// per-drive folders, such as "=C:").
std::wstring_view variable_name(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// This program's environment with the added variable replacing every one whose name matches it without
// regard to case, as Windows compares names; sorted by name without regard to case, as Windows expects
// of an environment block.
std::wstring child_environment(const std::optional<EnvironmentVariable>& added) {
  std::vector<std::wstring> entries;
  const std::wstring added_name = added ? utf8_to_wide(added->name) : std::wstring();
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      if (added && compare_names(variable_name(text), added_name) == CSTR_EQUAL) continue;
      entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(block);
  }
  if (added) entries.push_back(added_name + L"=" + utf8_to_wide(added->value));
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(variable_name(a), variable_name(b)) == CSTR_LESS_THAN;
  });
  std::wstring environment;
  for (const std::wstring& entry : entries) {
    environment += entry;
    environment += L'\0';
  }
  // The block ends with an empty entry; an empty block still needs two terminators.
  if (entries.empty()) environment += L'\0';
  environment += L'\0';
  return environment;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The program file to start. A bare name is sought in the folders of PATH, with ".exe" added when it
// has no extension; a path without an extension that names nothing gets ".exe" too.
Result<std::wstring> program_file(const std::string& program) {
  const std::wstring wide = utf8_to_wide(program);
  if (wide.find_first_of(L"\\/:") == std::wstring::npos) {
    const std::optional<std::filesystem::path> search_path = environment_path("PATH");
    if (!search_path || wide.empty()) return Error{"program not found"};
    auto found = wide_text_from([&](wchar_t* buffer, DWORD size) {
      return SearchPathW(search_path->c_str(), wide.c_str(), L".exe", size, buffer, nullptr);
    });
    if (!found) return Error{"program not found"};
    return std::move(*found);
  }
  const std::filesystem::path path(wide);
  if (!path.has_extension() && !is_file(path)) {
    std::filesystem::path with_extension = path;
    with_extension += L".exe";
    if (is_file(with_extension)) return with_extension.wstring();
  }
  return wide;
}

// The command line the child splits into its arguments: the program as given, then each argument.
std::wstring command_line(const ChildCommand& command) {
  std::string line = "\"" + command.program + "\"";
  for (const std::string& argument : command.arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return utf8_to_wide(line);
}

// Lets the child inherit exactly these handles and no other inheritable handle of this program.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {}
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (m_ready) DeleteProcThreadAttributeList(list());
  }

  Status prepare() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return Error{last_os_error_text()};
    m_ready = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                   m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return Error{last_os_error_text()};
    }
    return success();
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
  }

 private:
  std::vector<HANDLE> m_handles;
  std::vector<unsigned char> m_storage;
  bool m_ready = false;
};

// The job that ties children to this program's life. Its one handle is never closed: the system closes it
// when this program ends, however it ends, and then ends every process in the job (a tied child's own
// children included, unless they left the job).
struct ProgramJob {
  HANDLE handle = nullptr;
  std::string error;
};

const ProgramJob& program_job() {
  static const ProgramJob job = [] {
    ProgramJob made;
    UniqueHandle handle(CreateJobObjectW(nullptr, nullptr));
    if (!handle) {
      made.error = last_os_error_text();
      return made;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(handle.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      made.error = last_os_error_text();
      return made;
    }
    made.handle = handle.release();
    return made;
  }();
  return job;
}

DWORD wait_milliseconds(ReadDeadline deadline) {
  if (!deadline) return INFINITE;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

}  // namespace

struct ChildProcess::State {
  std::shared_ptr<ProcessHandle> handle;
  DWORD id = 0;
  UniqueHandle input;
  ReadPipe output;
  ReadPipe error;

  ReadPipe* readable(ChildStream stream) {
    switch (stream) {
      case ChildStream::output:
        return &output;
      case ChildStream::error:
        return &error;
      case ChildStream::input:
        break;
    }
    return nullptr;
  }

  Result<ReadPipe*> open_readable(ChildStream stream) {
    ReadPipe* pipe = readable(stream);
    if (pipe == nullptr) return Error{"the stream is not readable"};
    if (!pipe->is_open()) return Error{"the stream is closed"};
    return pipe;
  }
};

Result<ChildProcess> ChildProcess::start(const ChildCommand& command) {
  if (!command.program.empty() && (command.program.back() == '\\' || command.program.back() == '/')) {
    return Error{"program path has no file name"};
  }
  Result<std::wstring> application = program_file(command.program);
  if (!application) return Error{application.error()};
  const bool tied = command.lifetime == ChildLifetime::ends_with_program;
  if (tied && !program_job().handle) return Error{program_job().error};

  Result<PipeEnds> input = make_input_pipe();
  if (!input) return Error{input.error()};
  Result<PipeEnds> output = make_output_pipe();
  if (!output) return Error{output.error()};
  Result<PipeEnds> error = make_output_pipe();
  if (!error) return Error{error.error()};

  InheritedHandles inherited({input->theirs.get(), output->theirs.get(), error->theirs.get()});
  if (Status prepared = inherited.prepare(); !prepared) return Error{prepared.error()};
  auto state = std::make_unique<State>();
  state->input = std::move(input->ours);
  if (!state->output.open(std::move(output->ours)) || !state->error.open(std::move(error->ours))) {
    return Error{last_os_error_text()};
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->theirs.get();
  startup.StartupInfo.hStdOutput = output->theirs.get();
  startup.StartupInfo.hStdError = error->theirs.get();
  startup.lpAttributeList = inherited.list();

  std::wstring line = command_line(command);
  std::wstring environment = child_environment(command.added_variable);
  // A tied child is held until it is in the job, so that nothing it starts escapes the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                      (tied ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      nullptr, &startup.StartupInfo, &started)) {
    return Error{last_os_error_text()};
  }
  UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  if (tied) {
    if (!AssignProcessToJobObject(program_job().handle, process.get())) {
      const std::string failure = last_os_error_text();
      TerminateProcess(process.get(), 1);
      return Error{failure};
    }
    ResumeThread(thread.get());
  }

  state->handle = std::make_shared<ProcessHandle>();
  state->handle->process = std::move(process);
  state->id = started.dwProcessId;
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    m_state = std::move(other.m_state);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

Result<std::vector<ChildStream>> ChildProcess::wait_readable(std::span<const ChildStream> streams,
                                                             ReadDeadline deadline) {
  if (!m_state) return Error{"the stream is not readable"};
  std::vector<ReadPipe*> pipes;
  for (ChildStream stream : streams) {
    Result<ReadPipe*> pipe = m_state->open_readable(stream);
    if (!pipe) return Error{pipe.error()};
    pipes.push_back(*pipe);
  }
  for (;;) {
    std::vector<ChildStream> ready;
    std::vector<HANDLE> events;
    for (std::size_t index = 0; index < pipes.size(); ++index) {
      pipes[index]->start_read();
      if (pipes[index]->ready()) ready.push_back(streams[index]);
      events.push_back(pipes[index]->event());
    }
    if (!ready.empty() || pipes.empty()) return ready;
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                wait_milliseconds(deadline));
    if (waited == WAIT_TIMEOUT) return std::vector<ChildStream>{};
    if (waited == WAIT_FAILED) return Error{last_os_error_text()};
    for (ReadPipe* pipe : pipes)
      pipe->finish(false);
  }
}

Result<ReadChunk> ChildProcess::read(ChildStream stream, std::span<char> buffer, ReadDeadline deadline) {
  if (!m_state) return Error{"the stream is not readable"};
  Result<ReadPipe*> opened = m_state->open_readable(stream);
  if (!opened) return Error{opened.error()};
  ReadPipe& pipe = **opened;
  if (buffer.empty()) return ReadChunk{ReadStatus::data, 0};
  for (;;) {
    pipe.start_read();
    if (pipe.error() != ERROR_SUCCESS) return Error{os_error_text(static_cast<int>(pipe.error()))};
    if (pipe.ready()) return pipe.take(buffer);
    const DWORD waited = WaitForSingleObject(pipe.event(), wait_milliseconds(deadline));
    if (waited == WAIT_TIMEOUT) return ReadChunk{ReadStatus::timed_out, 0};
    if (waited == WAIT_FAILED) return Error{last_os_error_text()};
    pipe.finish(false);
  }
}

void ChildProcess::close(ChildStream stream) {
  if (!m_state) return;
  if (ReadPipe* pipe = m_state->readable(stream)) {
    pipe->close();
  } else {
    m_state->input.reset();
  }
}

bool ChildProcess::is_open(ChildStream stream) const {
  if (!m_state) return false;
  const ReadPipe* pipe = m_state->readable(stream);
  return pipe != nullptr ? pipe->is_open() : m_state->input.valid();
}

Status ChildProcess::discard(ChildStream stream) {
  if (!m_state) return Error{"the stream is not readable"};
  Result<ReadPipe*> pipe = m_state->open_readable(stream);
  if (!pipe) return Error{pipe.error()};
  // The thread reads through a handle of its own, so closing this end never pulls the pipe from under it.
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), (*pipe)->handle(), GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return Error{last_os_error_text()};
  }
  UniqueHandle handle(duplicate);
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return Error{last_os_error_text()};
  start_detached_thread([handle = std::move(handle), event = std::move(event)] {
    auto buffer = std::make_unique<char[]>(PIPE_BUFFER_SIZE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    for (;;) {
      DWORD count = 0;
      if (!ReadFile(handle.get(), buffer.get(), PIPE_BUFFER_SIZE, nullptr, &overlapped) &&
          GetLastError() != ERROR_IO_PENDING) {
        return;
      }
      if (!GetOverlappedResult(handle.get(), &overlapped, &count, TRUE)) return;
    }
  });
  return success();
}

Status ChildProcess::terminate() {
  return terminator().terminate();
}

Status ChildProcess::wait() {
  if (!m_state) return success();
  if (WaitForSingleObject(m_state->handle->process.get(), INFINITE) != WAIT_OBJECT_0)
    return Error{last_os_error_text()};
  return success();
}

void ChildProcess::release() {
  if (!m_state) return;
  std::unique_ptr<State> state = std::move(m_state);
  state->input.reset();
  state->output.close();
  state->error.close();
}

ChildTerminator ChildProcess::terminator() const {
  return ChildTerminator(m_state ? m_state->handle : nullptr);
}

std::int64_t ChildProcess::id() const {
  return m_state ? static_cast<std::int64_t>(m_state->id) : -1;
}

Status ChildTerminator::terminate() const {
  if (!m_handle) return success();
  const HANDLE process = m_handle->process.get();
  // Windows gives the code the child ends with; 1 says it did not end by itself.
  if (TerminateProcess(process, 1)) return success();
  const std::string failure = last_os_error_text();
  // Windows refuses to terminate a process that has ended already.
  if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return success();
  return Error{failure};
}

}  // namespace tallowmere

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/child_process.h"
#include "platform/os_error.h"
#include "platform/spawn_linux.h"
#include "platform/thread.h"
#include "platform/unique_fd_linux.h"

namespace tallowmere {

struct ProcessHandle {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;  // once set, the id may belong to another process: never signal it again
};

namespace {

// Blocks until the child has ended and reaps it. The wait itself happens without the lock (WNOWAIT
// leaves the zombie in place, which keeps the id reserved), so terminate() is never held up by it.
Status reap(ProcessHandle& handle) {
  {
    std::lock_guard lock(handle.mutex);
    if (handle.reaped) return success();
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(handle.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    if (errno == ECHILD) break;  // reaped elsewhere
    return Error{last_os_error_text()};
  }
  std::lock_guard lock(handle.mutex);
  if (handle.reaped) return success();
  while (waitpid(handle.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  handle.reaped = true;
  return success();
}

// Reaps a released child now when it has ended already, otherwise on a thread that waits for it, so it
// never stays a zombie.
void reap_in_background(std::shared_ptr<ProcessHandle> handle) {
  {
    std::lock_guard lock(handle->mutex);
    if (handle->reaped) return;
    const pid_t ended = waitpid(handle->pid, nullptr, WNOHANG);
    if (ended == handle->pid || (ended < 0 && errno == ECHILD)) {
      handle->reaped = true;
      return;
    }
  }
  start_detached_thread([handle = std::move(handle)] { (void)reap(*handle); });
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Keeps a pipe end off descriptors 0 to 2, so the dup2 steps in the child cannot overwrite one another
// when this program was started with a standard stream closed.
Status move_above_standard_streams(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return success();
  const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return Error{last_os_error_text()};
  fd.reset(moved);
  return success();
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error{last_os_error_text()};
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
    if (Status moved = move_above_standard_streams(*end); !moved) return Error{moved.error()};
  }
  return pipe;
}

// The child's streams: each pipe end this program keeps, the other end dup'ed onto 0, 1 or 2. Every
// other descriptor is closed in the child.
int add_stream_actions(SpawnFileActions& actions, const Pipe& input, const Pipe& output, const Pipe& error) {
  if (int rc = posix_spawn_file_actions_adddup2(actions.get(), input.read_end.get(), STDIN_FILENO)) return rc;
  if (int rc = posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), STDOUT_FILENO))
    return rc;
  if (int rc = posix_spawn_file_actions_adddup2(actions.get(), error.write_end.get(), STDERR_FILENO))
    return rc;
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  // Descriptors that other code opened without close-on-exec must not leak into the viewer either.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)) return rc;
#endif
  return 0;
}

// The child starts with no blocked signals and the default SIGPIPE action, whatever this program's
// threads have set for themselves.
int set_signal_defaults(SpawnAttributes& attributes) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (int rc = posix_spawnattr_setsigmask(attributes.get(), &none)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(attributes.get(), &defaults)) return rc;
  return posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// This program's environment with the added variable replacing any of the same name.
std::vector<char*> child_environment(const std::optional<EnvironmentVariable>& added,
                                     std::string& added_entry) {
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (added && text.size() > added->name.size() && text.starts_with(added->name) &&
        text[added->name.size()] == '=') {
      continue;
    }
    entries.push_back(*entry);
  }
  if (added) {
    added_entry = added->name + "=" + added->value;
    entries.push_back(added_entry.data());
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

struct ChildProcess::State {
  std::shared_ptr<ProcessHandle> handle;
  UniqueFd input;
  UniqueFd output;
  UniqueFd error;

  UniqueFd& pipe(ChildStream stream) {
    switch (stream) {
      case ChildStream::input:
        return input;
      case ChildStream::output:
        return output;
      case ChildStream::error:
        break;
    }
    return error;
  }
};

Result<ChildProcess> ChildProcess::start(const ChildCommand& command) {
  if (!command.program.empty() && command.program.back() == '/') {
    return Error{"program path has no file name"};
  }

  Result<Pipe> input = make_pipe();
  if (!input) return Error{input.error()};
  Result<Pipe> output = make_pipe();
  if (!output) return Error{output.error()};
  Result<Pipe> error = make_pipe();
  if (!error) return Error{error.error()};

  SpawnFileActions actions;
  if (int rc = actions.init_error()) return Error{os_error_text(rc)};
  if (int rc = add_stream_actions(actions, *input, *output, *error)) {
    return Error{os_error_text(rc)};
  }
  SpawnAttributes attributes;
  if (int rc = attributes.init_error()) return Error{os_error_text(rc)};
  if (int rc = set_signal_defaults(attributes)) return Error{os_error_text(rc)};

  std::vector<char*> arguments = spawn_arguments(command.program, command.arguments);
  std::string added_entry;
  std::vector<char*> environment = child_environment(command.added_variable, added_entry);

  // glibc reports a failed exec through the return value, so a folder or a file that is not executable
  // gives the system's own error here.
  const bool bare_name = command.program.find('/') == std::string::npos;
  pid_t pid = -1;
  const int rc = bare_name ? posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                          arguments.data(), environment.data())
                           : posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                         arguments.data(), environment.data());
  if (rc != 0) {
    if (bare_name && rc == ENOENT) return Error{"program not found"};
    return Error{os_error_text(rc)};
  }

  auto state = std::make_unique<State>();
  state->handle = std::make_shared<ProcessHandle>();
  state->handle->pid = pid;
  state->input = std::move(input->write_end);
  state->output = std::move(output->read_end);
  state->error = std::move(error->read_end);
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

namespace {

// Milliseconds left until the deadline, as poll() takes them; -1 waits without a deadline.
int poll_timeout(ReadDeadline deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

Result<std::vector<ChildStream>> ChildProcess::wait_readable(std::span<const ChildStream> streams,
                                                             ReadDeadline deadline) {
  std::vector<pollfd> watched;
  for (ChildStream stream : streams) {
    if (!m_state || stream == ChildStream::input) return Error{"the stream is not readable"};
    const UniqueFd& fd = m_state->pipe(stream);
    if (!fd) return Error{"the stream is closed"};
    watched.push_back({fd.get(), POLLIN, 0});
  }
  for (;;) {
    const int count = poll(watched.data(), watched.size(), poll_timeout(deadline));
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error{last_os_error_text()};
    }
    std::vector<ChildStream> ready;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents != 0) ready.push_back(streams[i]);
    }
    return ready;
  }
}

Result<ReadChunk> ChildProcess::read(ChildStream stream, std::span<char> buffer, ReadDeadline deadline) {
  if (!m_state || stream == ChildStream::input) return Error{"the stream is not readable"};
  const UniqueFd& fd = m_state->pipe(stream);
  if (!fd) return Error{"the stream is closed"};
  if (buffer.empty()) return ReadChunk{ReadStatus::data, 0};

  for (;;) {
    if (deadline) {
      pollfd watched{fd.get(), POLLIN, 0};
      const int ready = poll(&watched, 1, poll_timeout(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Error{last_os_error_text()};
      }
      if (ready == 0) return ReadChunk{ReadStatus::timed_out, 0};
    }
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count > 0) return ReadChunk{ReadStatus::data, static_cast<std::size_t>(count)};
    if (count == 0) return ReadChunk{ReadStatus::end, 0};
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return ReadChunk{ReadStatus::end, 0};
    return Error{last_os_error_text()};
  }
}

void ChildProcess::close(ChildStream stream) {
  if (m_state) m_state->pipe(stream).reset();
}

bool ChildProcess::is_open(ChildStream stream) const {
  return m_state && m_state->pipe(stream).valid();
}

Status ChildProcess::discard(ChildStream stream) {
  if (!m_state || stream == ChildStream::input) return Error{"the stream is not readable"};
  const UniqueFd& fd = m_state->pipe(stream);
  if (!fd) return Error{"the stream is closed"};
  // The thread reads its own duplicate, so closing this end never pulls a descriptor from under it.
  UniqueFd duplicate(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!duplicate) return Error{last_os_error_text()};
  start_detached_thread([fd = std::move(duplicate)] {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
      if (count > 0) continue;
      if (count < 0 && errno == EINTR) continue;
      break;
    }
  });
  return success();
}

Status ChildProcess::terminate() {
  return terminator().terminate();
}

Status ChildProcess::wait() {
  if (!m_state) return success();
  return reap(*m_state->handle);
}

void ChildProcess::release() {
  if (!m_state) return;
  std::unique_ptr<State> state = std::move(m_state);
  state->input.reset();
  state->output.reset();
  state->error.reset();
  reap_in_background(std::move(state->handle));
}

ChildTerminator ChildProcess::terminator() const {
  return ChildTerminator(m_state ? m_state->handle : nullptr);
}

std::int64_t ChildProcess::id() const {
  return m_state ? m_state->handle->pid : -1;
}

Status ChildTerminator::terminate() const {
  if (!m_handle) return success();
  std::lock_guard lock(m_handle->mutex);
  if (m_handle->reaped) return success();
  if (kill(m_handle->pid, SIGKILL) != 0 && errno != ESRCH) return Error{last_os_error_text()};
  return success();
}

}  // namespace tallowmere

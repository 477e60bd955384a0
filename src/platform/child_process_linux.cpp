#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>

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

// The files to try, in order, as execvp searches: the program itself when it names a path, otherwise
// the name in each folder of the search path, an empty entry meaning the working folder.
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* search_path = std::getenv("PATH");
  std::string_view folders = search_path != nullptr ? search_path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) return candidates;
    folders.remove_prefix(colon + 1);
  }
}

// Everything the child needs between its creation and its exec, made ready beforehand: until the exec
// the child runs on this process's memory, so it makes system calls only (no allocation, no lock).
struct ExecPlan {
  std::vector<const char*> candidates;  // ends with a null pointer
  char* const* arguments = nullptr;
  char* const* environment = nullptr;
  int input = -1;  // the pipe ends that become the child's standard streams
  int output = -1;
  int error = -1;
  bool ends_with_program = false;
  pid_t program = -1;  // this process, the parent the child must still have once it is tied to it
  int exec_error = 0;  // written by the child when it could not run the program
};

[[noreturn]] void fail_in_child(ExecPlan& plan, int error) {
  plan.exec_error = error;
  _exit(127);
}

void close_descriptors_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  // A kernel without close_range: every descriptor the limit allows.
  rlimit limit{};
  const rlim_t end =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < end; ++fd)
    close(static_cast<int>(fd));
}

// The child's side, from its creation to the exec. It starts with every signal blocked.
int run_child(void* data) {
  ExecPlan& plan = *static_cast<ExecPlan*>(data);
  // This program's handlers would run on its memory: back to the defaults, and SIGPIPE too whatever
  // this program chose. Ignored signals stay ignored.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (signal == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
      sigaction(signal, &default_action, nullptr);
  }
  if (plan.ends_with_program) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(plan, errno);
    // This program may have ended before the tie was made; then nobody would send the signal.
    if (getppid() != plan.program) _exit(127);
  }
  if (dup2(plan.input, STDIN_FILENO) < 0 || dup2(plan.output, STDOUT_FILENO) < 0 ||
      dup2(plan.error, STDERR_FILENO) < 0)
    fail_in_child(plan, errno);
  // Descriptors that other code opened without close-on-exec must not leak into the child either.
  close_descriptors_from(STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // As execvp: folders where the program is missing or refused are passed over; a refusal met on the
  // way is the error when no folder had a program to run.
  bool refused = false;
  int error = ENOENT;
  for (const char* const* candidate = plan.candidates.data(); *candidate != nullptr; ++candidate) {
    execve(*candidate, plan.arguments, plan.environment);
    error = errno;
    switch (error) {
      case EACCES:
        refused = true;
        break;
      case ENOENT:
      case ENOTDIR:
      case ESTALE:
      case ENODEV:
      case ETIMEDOUT:
        break;
      default:
        fail_in_child(plan, error);
    }
  }
  fail_in_child(plan, refused ? EACCES : error);
}

// The stack the child runs on until its exec.
class ChildStack {
 public:
  ChildStack()
      : m_base(mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ~ChildStack() {
    if (valid()) munmap(m_base, SIZE);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  bool valid() const { return m_base != MAP_FAILED; }
  // Stacks grow down on the machines this program runs on.
  void* top() const { return static_cast<char*>(m_base) + SIZE; }

 private:
  static constexpr std::size_t SIZE = 256 * 1024;
  void* m_base;
};

// Creates the child as posix_spawn does: it shares this process's memory and this thread waits until it
// has called exec or ended, so a large process is never copied. Gives the child's id; a failed exec
// leaves its error in the plan.
Result<pid_t> create_child(ExecPlan& plan) {
  ChildStack stack;
  if (!stack.valid()) return Error{last_os_error_text()};
  // No handler of this program may run in the child before it has reset them all.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(run_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return Error{os_error_text(error)};
  return pid;
}

struct LifelongQueue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::packaged_task<void()>> work;
};

// Runs `work` on one thread that lives until the process ends, and waits for it. Children that end with
// this program are created there: the system sends the parent-death signal when the thread that created
// a child ends, not the process, and the threads that ask for a child (the viewer thread) may end long
// before the program does.
void run_on_lifelong_thread(std::function<void()> work) {
  // The thread holds the queue too, so the queue outlives this variable at exit.
  static const std::shared_ptr<LifelongQueue> queue = [] {
    auto made = std::make_shared<LifelongQueue>();
    start_detached_thread([made] {
      for (;;) {
        std::packaged_task<void()> next;
        {
          std::unique_lock lock(made->mutex);
          made->posted.wait(lock, [&] { return !made->work.empty(); });
          next = std::move(made->work.front());
          made->work.pop_front();
        }
        next();
      }
    });
    return made;
  }();
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  {
    std::lock_guard lock(queue->mutex);
    queue->work.push_back(std::move(task));
  }
  queue->posted.notify_one();
  done.get();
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

  const std::vector<std::string> candidates = program_candidates(command.program);
  std::vector<char*> arguments = spawn_arguments(command.program, command.arguments);
  std::string added_entry;
  std::vector<char*> environment = child_environment(command.added_variable, added_entry);
  ExecPlan plan;
  for (const std::string& candidate : candidates)
    plan.candidates.push_back(candidate.c_str());
  plan.candidates.push_back(nullptr);
  plan.arguments = arguments.data();
  plan.environment = environment.data();
  plan.input = input->read_end.get();
  plan.output = output->write_end.get();
  plan.error = error->write_end.get();
  plan.ends_with_program = command.lifetime == ChildLifetime::ends_with_program;
  plan.program = getpid();

  Result<pid_t> created = Error{};
  if (plan.ends_with_program) {
    run_on_lifelong_thread([&] { created = create_child(plan); });
  } else {
    created = create_child(plan);
  }
  if (!created) return Error{created.error()};
  const pid_t pid = created.value();
  if (plan.exec_error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    const bool bare_name = command.program.find('/') == std::string::npos;
    if (bare_name && plan.exec_error == ENOENT) return Error{"program not found"};
    return Error{os_error_text(plan.exec_error)};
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

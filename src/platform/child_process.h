#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// The child's three standard streams, each a pipe to this program.
enum class ChildStream { input, output, error };

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// Whether a child may outlive this program. The system ends a child that ends with it as soon as this
// program ends in any way, killed or crashed included (a set-user-ID program is never tied so).
enum class ChildLifetime { independent, ends_with_program };

// What to start: the program (a bare name is looked up on the search path), its arguments after the
// program itself, one variable set in a copy of this program's environment, and its lifetime. The child
// keeps this program's working folder.
struct ChildCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<EnvironmentVariable> added_variable;
  ChildLifetime lifetime = ChildLifetime::independent;
};

enum class ReadStatus { data, end, timed_out };

struct ReadChunk {
  ReadStatus status = ReadStatus::end;
  std::size_t size = 0;  // bytes placed in the buffer when status is data
};

using ReadDeadline = std::optional<std::chrono::steady_clock::time_point>;

class ChildProcess;
struct ProcessHandle;  // the system's process record, shared by a child and its terminators

// A copyable, thread-safe handle that can end one child from another thread. It never signals a process
// that has been reaped already, so a reused process id is never hit.
class ChildTerminator {
 public:
  // Forcibly ends the child; a child that has ended already counts as terminated.
  Status terminate() const;

 private:
  friend class ChildProcess;
  explicit ChildTerminator(std::shared_ptr<ProcessHandle> handle) : m_handle(std::move(handle)) {}
  std::shared_ptr<ProcessHandle> m_handle;
};

// A started child process and this program's ends of its three pipes. Dropping it (or release())
// closes the open pipe ends and leaves the process running; it is reaped in the background once it ends.
class ChildProcess {
 public:
  // Starts the command. Failures: "program not found" for a bare name found nowhere on the search
  // path, "program path has no file name" for a program that ends in a path separator, otherwise the
  // system's error text.
  static Result<ChildProcess> start(const ChildCommand& command);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Reads what is available from the output or error stream, blocking until some bytes arrive, the
  // stream ends (a broken pipe counts as the end) or the deadline passes.
  Result<ReadChunk> read(ChildStream stream, std::span<char> buffer, ReadDeadline deadline = std::nullopt);

  // Waits until at least one of the output and error streams given has bytes or has ended, or the
  // deadline passes; gives the streams that are ready (none when the deadline passed). This lets one
  // thread follow both streams, so a child that writes much to one never stalls while the other is read.
  Result<std::vector<ChildStream>> wait_readable(std::span<const ChildStream> streams, ReadDeadline deadline);

  // Closes this program's end of one pipe; closing a closed end does nothing.
  void close(ChildStream stream);
  bool is_open(ChildStream stream) const;

  // Reads and drops everything the child writes to the stream from now on, on a background thread, so
  // the child never stalls on a full pipe. The pipe end stays open here until close() or release().
  Status discard(ChildStream stream);

  // Forcibly ends the child; a child that has ended already counts as terminated.
  Status terminate();

  // Waits, without a deadline, until the child has ended; its exit status is dropped.
  Status wait();

  // Closes the pipe ends and gives up the process without waiting for it.
  void release();

  ChildTerminator terminator() const;

  // The system's id of the process, for diagnostics and tests.
  std::int64_t id() const;

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace tallowmere

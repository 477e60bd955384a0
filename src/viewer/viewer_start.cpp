#include "viewer/viewer_start.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>
#include <vector>

#include "viewer/viewer_handshake.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

// The viewer's error output as it arrives, keeping its last ERROR_OUTPUT_LIMIT bytes.
class ErrorOutput {
 public:
  void append(std::string_view bytes) {
    m_text.append(bytes);
    if (m_text.size() >= 2 * ERROR_OUTPUT_LIMIT) cut();
  }

  // The kept bytes, starting at a whole character so that the cut alone never makes them fail as UTF-8.
  std::string take() {
    if (m_text.size() > ERROR_OUTPUT_LIMIT) cut();
    if (m_cut) {
      std::size_t skip = 0;
      while (skip < 3 && skip < m_text.size() && (static_cast<unsigned char>(m_text[skip]) & 0xC0) == 0x80)
        ++skip;
      m_text.erase(0, skip);
    }
    return std::move(m_text);
  }

 private:
  void cut() {
    m_text.erase(0, m_text.size() - ERROR_OUTPUT_LIMIT);
    m_cut = true;
  }

  std::string m_text;
  bool m_cut = false;
};

struct FirstLineRead {
  FirstLine line;
  bool timed_out = false;
  bool error_output_ended = false;
};

// Reads one chunk of the error output into the collected text; false once it has ended (a read failure
// ends it too, keeping what came before).
bool collect_error_output(ChildProcess& child, ErrorOutput& collected, ReadDeadline deadline) {
  std::array<char, 65536> buffer;
  Result<ReadChunk> chunk = child.read(ChildStream::error, buffer, deadline);
  if (!chunk || chunk->status == ReadStatus::end) return false;
  if (chunk->status == ReadStatus::data) collected.append(std::string_view(buffer.data(), chunk->size));
  return true;
}

// Reads the standard output up to and including the first line feed, or to its end. Nothing after the
// line feed is used. The error output is collected meanwhile, so a viewer that writes much of it before
// its line never stalls on a full pipe.
FirstLineRead read_first_line(ChildProcess& child, ErrorOutput& error_output, Clock::time_point deadline) {
  FirstLineRead read;
  std::string& bytes = read.line.bytes;
  std::array<char, 4096> buffer;
  while (bytes.size() < FIRST_LINE_LIMIT) {
    std::vector<ChildStream> watched{ChildStream::output};
    if (!read.error_output_ended) watched.push_back(ChildStream::error);
    Result<std::vector<ChildStream>> ready = child.wait_readable(watched, deadline);
    if (!ready) {
      read.line.read_failed = true;
      return read;
    }
    if (ready->empty()) {
      read.timed_out = true;
      return read;
    }
    for (ChildStream stream : *ready) {
      if (stream == ChildStream::error && !collect_error_output(child, error_output, deadline)) {
        read.error_output_ended = true;
      }
    }
    if (std::find(ready->begin(), ready->end(), ChildStream::output) == ready->end()) continue;

    const std::size_t wanted = std::min(buffer.size(), FIRST_LINE_LIMIT - bytes.size());
    Result<ReadChunk> chunk = child.read(ChildStream::output, std::span(buffer.data(), wanted), deadline);
    if (!chunk) {
      read.line.read_failed = true;
      return read;
    }
    if (chunk->status == ReadStatus::timed_out) {
      read.timed_out = true;
      return read;
    }
    if (chunk->status == ReadStatus::end) return read;
    const std::string_view got(buffer.data(), chunk->size);
    const std::size_t feed = got.find('\n');
    if (feed != std::string_view::npos) {
      bytes.append(got.substr(0, feed + 1));
      return read;
    }
    bytes.append(got);
  }
  read.line.too_long = true;
  return read;
}

}  // namespace

Result<StartedViewer> start_viewer(const std::string& interpreter, const ViewerStartOptions& options) {
  // A killed or crashed program must not leave its viewer serving on.
  Result<ChildProcess> started = ChildProcess::start({interpreter,
                                                      {"-m", "tallowmere.view"},
                                                      EnvironmentVariable{"TALLOWMERE_VIEW_APP", "1"},
                                                      ChildLifetime::ends_with_program});
  if (!started) {
    return Error{"couldn't start " + interpreter + ": " + started.error()};
  }
  // On every failure below, the child goes out of scope: released without waiting, reaped once it ends.
  ChildProcess child = std::move(started).value();
  if (options.cancel) options.cancel->watch(child.terminator());

  ErrorOutput error_output;
  const FirstLineRead read = read_first_line(child, error_output, Clock::now() + options.ready_timeout);
  child.close(ChildStream::output);
  if (read.timed_out) {
    (void)child.terminate();
    return Error{viewer_timeout_detail()};
  }

  FirstLineVerdict verdict = judge_first_line(read.line);
  if (auto* ready = std::get_if<ViewerReady>(&verdict)) {
    // Nobody reads the viewer's error output from here on; draining it keeps a chatty viewer from
    // stalling on a full pipe. Should the drain fail to start, the viewer still runs.
    (void)child.discard(ChildStream::error);
    return StartedViewer{std::move(child), std::move(ready->address)};
  }
  if (auto* refused = std::get_if<HandshakeRefused>(&verdict)) {
    (void)child.terminate();
    return Error{std::move(refused->detail)};
  }

  // The rest of the error output, up to its end or the bound after the standard output ended.
  const Clock::time_point error_deadline = Clock::now() + options.error_output_timeout;
  if (!read.error_output_ended) {
    while (collect_error_output(child, error_output, error_deadline) && Clock::now() < error_deadline) {
    }
  }
  child.close(ChildStream::error);
  (void)child.terminate();
  return Error{stopped_detail(error_output.take())};
}

}  // namespace tallowmere

#include "viewer/viewer_start.h"

#include <algorithm>
#include <array>
#include <variant>

#include "viewer/viewer_handshake.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

struct FirstLineRead {
  FirstLine line;
  bool timed_out = false;
};

// Reads up to and including the first line feed, or to the end of the output. Nothing after the line
// feed is used.
FirstLineRead read_first_line(ChildProcess& child, Clock::time_point deadline) {
  FirstLineRead read;
  std::string& bytes = read.line.bytes;
  std::array<char, 4096> buffer;
  while (bytes.size() < FIRST_LINE_LIMIT) {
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

// Reads the error output to its end or the deadline and keeps its last ERROR_OUTPUT_LIMIT bytes. A read
// failure ends the read; what came before it stays.
std::string read_error_output(ChildProcess& child, Clock::time_point deadline) {
  std::string text;
  bool cut = false;
  std::array<char, 65536> buffer;
  for (;;) {
    Result<ReadChunk> chunk = child.read(ChildStream::error, buffer, deadline);
    if (!chunk || chunk->status != ReadStatus::data) break;
    text.append(buffer.data(), chunk->size);
    if (text.size() >= 2 * ERROR_OUTPUT_LIMIT) {
      text.erase(0, text.size() - ERROR_OUTPUT_LIMIT);
      cut = true;
    }
  }
  if (text.size() > ERROR_OUTPUT_LIMIT) {
    text.erase(0, text.size() - ERROR_OUTPUT_LIMIT);
    cut = true;
  }
  if (cut) {
    // Start at a whole character, so that the cut alone never makes the text fail as UTF-8.
    std::size_t skip = 0;
    while (skip < 3 && skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80)
      ++skip;
    text.erase(0, skip);
  }
  return text;
}

}  // namespace

Result<StartedViewer> start_viewer(const std::string& interpreter, const ViewerStartOptions& options) {
  Result<ChildProcess> started = ChildProcess::start(
      {interpreter, {"-m", "tallowmere.view"}, EnvironmentVariable{"TALLOWMERE_VIEW_APP", "1"}});
  if (!started)
    return Result<StartedViewer>::failure("couldn't start " + interpreter + ": " + started.error());
  // On every failure below, the child goes out of scope: released without waiting, reaped once it ends.
  ChildProcess child = std::move(started).value();
  if (options.cancel) options.cancel->watch(child.terminator());

  FirstLineRead read = read_first_line(child, Clock::now() + options.ready_timeout);
  child.close(ChildStream::output);
  if (read.timed_out) {
    (void)child.terminate();
    return Result<StartedViewer>::failure(std::string(VIEWER_TIMEOUT_DETAIL));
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
    return Result<StartedViewer>::failure(std::move(refused->detail));
  }

  const std::string error_output = read_error_output(child, Clock::now() + options.error_output_timeout);
  child.close(ChildStream::error);
  (void)child.terminate();
  return Result<StartedViewer>::failure(stopped_detail(error_output));
}

}  // namespace tallowmere

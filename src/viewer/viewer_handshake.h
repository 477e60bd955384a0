#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/url/url.h"
#include "viewer/viewer_constants.h"

namespace tallowmere {

// What the read of the viewer's first output line gave.
struct FirstLine {
  std::string bytes;         // up to and including the first line feed, or all the output when it has none
  bool read_failed = false;  // the read stopped on an error
  bool too_long = false;     // FIRST_LINE_LIMIT bytes came without a line feed; bytes holds them
};

// The line announced this viewer address.
struct ViewerReady {
  Url address;
};

// The viewer wrote no usable line: the detail needs its error output (stopped_detail).
struct ViewerStopped {};

// The line was read and refused; the detail says why.
struct HandshakeRefused {
  std::string detail;
};

using FirstLineVerdict = std::variant<ViewerStopped, ViewerReady, HandshakeRefused>;

// Judges the first line: stopped when the read failed, nothing was read or the bytes are not UTF-8;
// otherwise the trimmed line must be one JSON object whose "url" string parses as a viewer address.
FirstLineVerdict judge_first_line(const FirstLine& line);

// The last max_lines lines of the error output, joined with line feeds; none when the output is not
// UTF-8 as a whole. A line feed ends a line, a carriage return just before it is dropped, and a line
// feed at the very end does not start another line.
std::string error_output_tail(std::string_view error_output, std::size_t max_lines = STDERR_TAIL_LINES);

// "the viewer stopped before it was ready.\n" and the tail of the error output.
std::string stopped_detail(std::string_view error_output);

// The whole decision: the viewer address, or the failure detail. error_output is used only when the
// viewer stopped.
Result<Url> decide_handshake(const FirstLine& line, std::string_view error_output);

}  // namespace tallowmere

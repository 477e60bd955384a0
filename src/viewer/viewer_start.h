#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "base/url/url.h"
#include "platform/child_process.h"
#include "viewer/viewer_constants.h"
#include "viewer/viewer_start_cancel.h"

namespace tallowmere {

// A viewer that announced its address. Its standard output is closed; its standard input and standard
// error stay open, and what it writes to standard error is read and dropped in the background.
struct StartedViewer {
  ChildProcess child;
  Url address;
};

struct ViewerStartOptions {
  // Ends the start from another thread (the exit path); may be null.
  ViewerStartCancel* cancel = nullptr;
  std::chrono::milliseconds ready_timeout = VIEWER_READY_TIMEOUT;
  std::chrono::milliseconds error_output_timeout = ERROR_OUTPUT_TIMEOUT;
};

// Starts the interpreter with "-m tallowmere.view" and TALLOWMERE_VIEW_APP=1 and reads the viewer's
// first line. On failure the child, if one was started, is ended and released without waiting, and
// the error is the detail to show the user.
Result<StartedViewer> start_viewer(const std::string& interpreter, const ViewerStartOptions& options = {});

}  // namespace tallowmere

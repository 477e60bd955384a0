#pragma once

#include "base/result.h"

namespace tallowmere {

// Puts the system's empty device on each standard stream that the program was started without (some
// launchers close them). Otherwise the next files the program opens would take the streams' places,
// and whatever a library writes to standard error would land in them. The error is the system's text.
Status open_missing_standard_streams();

}  // namespace tallowmere

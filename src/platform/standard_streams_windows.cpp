#include "platform/standard_streams.h"

namespace tallowmere {

// Nothing to fill: a missing standard handle is a null one, which no handle the program opens later
// can take the place of, and a write to it fails without harm.
Status open_missing_standard_streams() {
  return success();
}

}  // namespace tallowmere

#pragma once

#include <string>

#include "platform/child_process.h"

namespace tallowmere::test_support {

// Everything the child writes to one stream until it ends.
inline std::string read_to_end(ChildProcess& child, ChildStream stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    Result<ReadChunk> chunk = child.read(stream, buffer);
    if (!chunk || chunk->status != ReadStatus::data) return text;
    text.append(buffer, chunk->size);
  }
}

}  // namespace tallowmere::test_support

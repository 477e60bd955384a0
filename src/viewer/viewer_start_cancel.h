#pragma once

#include <mutex>
#include <optional>

#include "platform/child_process.h"

namespace tallowmere {

// Lets the exit path end a viewer whose start is still under way on the viewer thread. Shared between
// that thread and the exit handler; every member is safe to call from any thread.
class ViewerStartCancel {
 public:
  // Ends the child that start_viewer has started through this handle, if any, and any child started
  // through it later. A child that was handed over already is ended too; that is harmless at exit.
  void cancel();

  // start_viewer hands over each child it starts; after cancel() the child is ended at once.
  void watch(ChildTerminator child);

 private:
  std::mutex m_mutex;
  bool m_cancelled = false;
  std::optional<ChildTerminator> m_child;
};

}  // namespace tallowmere

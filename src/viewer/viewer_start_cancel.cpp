/*
 * Ends the watched child whether cancel() comes before or after watch() hands it over; one mutex
 * orders both.
 */
#include "viewer/viewer_start_cancel.h"

namespace tallowmere {

void ViewerStartCancel::cancel() {
  std::lock_guard lock(m_mutex);
  m_cancelled = true;
  if (m_child) (void)m_child->terminate();
}

void ViewerStartCancel::watch(ChildTerminator child) {
  std::lock_guard lock(m_mutex);
  if (m_cancelled) (void)child.terminate();
  m_child = std::move(child);
}

}  // namespace tallowmere

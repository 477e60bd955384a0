#include "config/icon_pixels.h"
#include "config/window_icon.h"

#include <utility>

namespace tallowmere {

std::optional<WindowIcon> load_default_window_icon() {
  // This system reports no large-icon size, so both sides take the fallback, as they do on Windows
  // when the metric is missing; the compiled-in image is the one of that size.
  const IconSize size = large_icon_size(0, 0);
  auto icon = decode_icon_png(default_icon_png());
  if (!icon || icon->width != size.width || icon->height != size.height) return std::nullopt;
  return std::move(icon).value();
}

}  // namespace tallowmere

#include "shell/link_clicks.h"

#include <algorithm>
#include <array>

namespace tallowmere {

namespace {

constexpr std::array<std::string_view, 4> OPENER_SCHEMES = {"http", "https", "mailto", "tel"};

}  // namespace

LinkClickOutcome link_click_outcome(const LinkClick& click) {
  const bool new_window_asked = click.target == "_blank" || click.ctrl || click.shift;
  const bool opener_scheme = std::ranges::find(OPENER_SCHEMES, click.scheme) != OPENER_SCHEMES.end();
  if (click.button == ClickButton::primary && !click.meta && !click.alt && new_window_asked && opener_scheme)
    return LinkClickOutcome::opener_request;
  if (click.button != ClickButton::primary || new_window_asked) return LinkClickOutcome::new_window_request;
  return LinkClickOutcome::navigation;
}

}  // namespace tallowmere

#pragma once

#include <string_view>

namespace tallowmere {

enum class ClickButton { primary, middle, other };

// A click on a link, as the web view reports it. A link activated from the keyboard counts as a
// primary click with the keys held.
struct LinkClick {
  std::string_view scheme = "";  // of the link's address, lower case
  std::string_view target = "";  // the link's target attribute, "" when it has none
  ClickButton button = ClickButton::primary;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
};

enum class LinkClickOutcome {
  navigation,          // an ordinary navigation of the frame, which the navigation guard judges
  opener_request,      // cancelled in the page and asked of the URL opener, which no page may ask
  new_window_request,  // a new window, which the window shell never opens
};

// The URL opener's rule for pages, then what the web view does with the clicks the rule leaves: a
// primary click without Meta or Alt on an http:, https:, mailto: or tel: link whose target is "_blank",
// or made with Ctrl or Shift held, is the opener's; any other click on a "_blank" link, with Ctrl or
// Shift held, or with another button asks for a new window. Neither opens anything.
LinkClickOutcome link_click_outcome(const LinkClick& click);

}  // namespace tallowmere

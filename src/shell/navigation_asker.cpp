#include "shell/navigation_asker.h"

#include <string_view>

namespace tallowmere {

namespace {

// How long after an input a navigation may still carry its gesture: the engine's 10 s, and a second for
// the input's report and the navigation to reach the window.
constexpr std::chrono::seconds GESTURE_REACH{11};
// How long after the user's input a page's own request follows it at once, in the input's handler.
constexpr std::chrono::seconds JUST_NOW{1};

std::size_t index_of(InputPlace place) {
  return static_cast<std::size_t>(place);
}

// An IPv4 address is written in dotted decimal, an IPv6 one in brackets; no domain ends in a number.
bool is_ip_address(std::string_view host) {
  return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string_view last_two_labels(std::string_view host) {
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return host;
  const auto before = host.rfind('.', last - 1);
  return before == std::string_view::npos ? host : host.substr(before + 1);
}

}  // namespace

bool may_share_site(const Url& first, const Url& second) {
  const auto first_host = first.host();
  const auto second_host = second.host();
  if (!first_host || !second_host || first_host->empty() || second_host->empty()) return true;
  if (is_ip_address(*first_host) || is_ip_address(*second_host)) return *first_host == *second_host;
  return last_two_labels(*first_host) == last_two_labels(*second_host);
}

void PageInputs::record(InputPlace place, Clock::time_point now) {
  m_last[index_of(place)] = now;
}

void PageInputs::forget() {
  m_last = {};
}

bool PageInputs::recent(InputPlace place, Clock::time_point now) const {
  const auto& last = m_last[index_of(place)];
  return last && now - *last <= GESTURE_REACH;
}

Asker PageInputs::asker(const NavigationFacts& facts, Clock::time_point now) const {
  // The page's own history holds only addresses it admits: a refused one is a frame's.
  if (facts.history && !facts.redirect) return Asker::anyone;
  const bool page = recent(InputPlace::page, now);
  const bool page_frame = recent(InputPlace::page_frame, now);
  const bool outside = recent(InputPlace::outside, now);
  // A gesture without any input reported comes from the window's own scripts in the page, or from an
  // input that no frame could report; it tells nothing, and the rules without one apply.
  if (facts.user_gesture && (page || page_frame || outside)) {
    if (!outside) return page && !page_frame ? Asker::page : Asker::page_frame;
    // The page's own load went to an address it admits, and that address sent it on.
    return facts.redirect ? Asker::page_frame : Asker::anyone;
  }
  if (facts.redirect) return Asker::page_frame;
  if (facts.engine_shows && facts.referrer_admitted) return Asker::page_frame;
  // An outside frame navigates the page to another site only after an input in it.
  const bool outside_given_input = m_last[index_of(InputPlace::outside)].has_value();
  if (outside_given_input || (facts.engine_shows && facts.may_share_site_with_page)) return Asker::anyone;
  return Asker::page_frame;
}

bool PageInputs::page_just_asked(Clock::time_point now) const {
  const auto& page = m_last[index_of(InputPlace::page)];
  return page && now - *page <= JUST_NOW && !recent(InputPlace::page_frame, now) &&
         !recent(InputPlace::outside, now);
}

void RefusedNavigations::record(const std::string& address, bool reaches_guard) {
  if (const auto found = m_waiting.find(address); found != m_waiting.end()) {
    found->second = found->second && reaches_guard;
  } else if (m_waiting.size() < LIMIT) {
    m_waiting.emplace(address, reaches_guard);
  }
}

bool RefusedNavigations::take(const std::string& address) {
  const auto found = m_waiting.find(address);
  if (found == m_waiting.end()) return false;
  const bool reaches_guard = found->second;
  m_waiting.erase(found);
  return reaches_guard;
}

void RefusedNavigations::clear() {
  m_waiting.clear();
}

}  // namespace tallowmere

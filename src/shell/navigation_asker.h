#pragma once

// Who asked for a navigation. The web view does not say which frame navigates, nor on whose behalf; the
// page guard in the web process tells the window where each of the user's inputs went, before the engine
// acts on it, and the window judges a navigation by that and by what its request carries.
//
// What the engine allows, measured on WebKitGTK 2.50: a frame of another site navigates the page
// without the user's input only to an address of the page's own site (every http://127.0.0.1 port), or
// when the page sandboxes it with "allow-top-navigation"; after one input in it, anywhere. A navigation
// carries the user's gesture up to 10 s after the input (through timers up to 1 s, through a fetch's
// answer up to 10 s), whichever frame then asks.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/url/url.h"

namespace tallowmere {

// Where one input of the user's went, as the page guard tells it.
enum class InputPlace {
  page,        // the page itself
  page_frame,  // a frame whose navigations of the page are the page's own: of the page's origin all the
               // way up, or inside a frame that the page sandboxes and lets navigate it
  outside,     // any other frame
};

// Who may have asked.
enum class Asker {
  page,        // the page, on the user's input in it: nothing else may have
  page_frame,  // the page or a frame of its own; the page's own load only shows which was navigated
  anyone,      // a frame of another origin too
};

// What the web view tells of a navigation.
struct NavigationFacts {
  bool user_gesture = false;
  bool redirect = false;  // a redirect of a load that is under way
  bool history = false;   // back or forward
  bool engine_shows = false;
  // The request names, as its referrer, an address the page's guard admits: a document of the page's own
  // origin asked. Frames of other origins cannot name one; a referrer policy may name none.
  bool referrer_admitted = false;
  // The address may be of the page's own site, where any frame may send the page.
  bool may_share_site_with_page = true;
};

// Whether two addresses may be of one site (the engine's registrable domain), erring towards yes: an IP
// address is a site of its own; a domain is taken as its last two labels.
bool may_share_site(const Url& first, const Url& second);

// The user's inputs in one document of the page, by place.
class PageInputs {
 public:
  using Clock = std::chrono::steady_clock;

  void record(InputPlace place, Clock::time_point now);
  // The page shows a new document: its frames, and what they were given, are gone.
  void forget();

  Asker asker(const NavigationFacts& facts, Clock::time_point now) const;
  // Whether a request that tells nothing of a gesture (a print) follows the user's input in the page
  // itself, made just now, with no frame's input within a gesture's reach.
  bool page_just_asked(Clock::time_point now) const;

 private:
  bool recent(InputPlace place, Clock::time_point now) const;

  std::array<std::optional<Clock::time_point>, 3> m_last;
};

// The refused addresses that were let go on because a frame may be what navigates, with whether the page's
// own load of each is to reach the guard: an address asked for twice reaches it only when both may. Keyed
// by the address as the engine writes it, which is how its stop or failure is reported.
class RefusedNavigations {
 public:
  // Only this many wait at once; one more is not recorded, so the page's own load of it reaches nothing.
  static constexpr std::size_t LIMIT = 64;

  void record(const std::string& address, bool reaches_guard);
  // Whether the page's own load of the address is to reach the guard; a second stop of it does not.
  bool take(const std::string& address);
  void clear();

 private:
  std::unordered_map<std::string, bool> m_waiting;
};

}  // namespace tallowmere

#pragma once

// What a window's web view and the page guard in its web process (web_process/page_guard_extension_gtk.cpp)
// say to each other, as the name and parameters of a WebKitUserMessage. Both sides encode and decode
// their messages here.
//
// The guard relies on one ordering: what travels on the one connection to the web process that shows the
// page arrives in the order sent (the web context never moves a page to another process on navigation, nor
// a frame to a process of its own). So the web view names a refused address to the web process before the
// navigation's first request is made, and the web process tells where an input went before the engine asks
// about the navigation that the input starts.

#include <glib.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/navigation_asker.h"

namespace tallowmere {

enum class PageGuardMessageKind {
  ready,    // web process to web view, once per page: the guard is in place
  refused,  // web view to web process: the window refused the address; stop it if it is the page's own load
  stopped,  // web process to web view: the page's own load of a refused address was stopped unsent
  input,    // web process to web view: where an input of the user's went
};

struct PageGuardMessage {
  explicit PageGuardMessage(PageGuardMessageKind kind, std::string address = {})
      : kind(kind), address(std::move(address)) {}
  explicit PageGuardMessage(InputPlace place) : kind(PageGuardMessageKind::input), place(place) {}

  PageGuardMessageKind kind;
  std::string address;                     // refused and stopped
  InputPlace place = InputPlace::outside;  // input
};

// A message's name, and its parameters as a floating reference (none for ready).
struct EncodedPageGuardMessage {
  const char* name = nullptr;
  GVariant* parameters = nullptr;
};

// Nothing for an address that is not UTF-8, which no message can carry: the caller must then act as if
// the message could not be delivered.
std::optional<EncodedPageGuardMessage> encode_page_guard_message(const PageGuardMessage& message);

// Nothing for a message that is not the guard's, or whose parameters are not what its kind carries.
std::optional<PageGuardMessage> decode_page_guard_message(const char* name, GVariant* parameters);

// Where a stopped load is pointed: no web view can show it, so the load fails at once, sending nothing.
inline constexpr char PAGE_GUARD_STOPPED_ADDRESS[] = "tallowmere-page-guard:stopped";

}  // namespace tallowmere

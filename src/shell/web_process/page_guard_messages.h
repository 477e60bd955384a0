#pragma once

// What a window's web view and the page guard in its web process (page_guard_extension_gtk.cpp) say to
// each other.

namespace tallowmere {

// Web process to web view, once per page: the guard is in place.
inline constexpr char PAGE_GUARD_READY[] = "tallowmere-page-guard-ready";
// Web view to web process, with the address as a string, before a navigation that the window's guard
// refused is let go ahead: stop it if it turns out to be the page's own.
inline constexpr char PAGE_GUARD_REFUSED[] = "tallowmere-page-guard-refused";
// Web process to web view, with the address as a string: the page's own load of a refused address was
// stopped before anything was sent.
inline constexpr char PAGE_GUARD_STOPPED[] = "tallowmere-page-guard-stopped";
// Where a stopped load is pointed: no web view can show it, so the load fails at once.
inline constexpr char PAGE_GUARD_STOPPED_ADDRESS[] = "tallowmere-page-guard:stopped";

}  // namespace tallowmere

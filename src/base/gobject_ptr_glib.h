#pragma once

#include <glib-object.h>

#include <memory>

namespace tallowmere {

// Owning handles for GLib values, so every reference is released on every path: the one home of them
// for every layer that uses GLib (the window shell, its web process module, the HTTP client). Only
// those include it; nothing here is linked.
// Releases a handle with the GLib function that frees or unreferences its kind.
template <auto release>
struct GReleaser {
  template <class T>
  void operator()(T* handle) const {
    release(handle);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GReleaser<g_object_unref>>;
using GErrorPtr = std::unique_ptr<GError, GReleaser<g_error_free>>;
using GCharPtr = std::unique_ptr<gchar, GReleaser<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GReleaser<g_bytes_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GReleaser<g_main_loop_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, GReleaser<g_main_context_unref>>;
using GUriPtr = std::unique_ptr<GUri, GReleaser<g_uri_unref>>;

}  // namespace tallowmere

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/url/url.h"

namespace tallowmere {

enum class PageLoadEvent { started, finished };

struct WindowCore;
class WebViewWindow;

// An opaque colour, 0 to 255 per channel.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// What a web-view window is built from. Sizes are logical (scale-independent) units.
struct WindowSettings {
  std::string label;
  std::string first_page;  // an address under the built-in pages' origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  // The colour behind the built-in pages, which the window and its web view show until such a page has
  // painted; any other page has the engine's own (white). The toolkit's own when none.
  std::optional<Colour> background;
  std::string initialization_script;  // runs at document start, top frame only, before the page's own
  // The guard of the window's page (the main frame). admits_navigation answers, without acting on it,
  // whether an address may load there; it is asked about a frame's navigation too, before anyone knows
  // which frame navigates. on_refused_navigation is called when the page itself asked for an address
  // that admits_navigation refused; the page stays where it is. A frame loads what it asks for (what the
  // engine can show, while the page guard is in place) and never reaches on_refused_navigation.
  std::function<bool(const Url&)> admits_navigation;
  std::function<void(const Url&)> on_refused_navigation;
  // Whether a download of the address, started by the page or one of its frames, is saved in the user's
  // download folder; every other download is cancelled. Without it, none is saved.
  std::function<bool(const Url&)> admits_download;
  std::function<void(const WebViewWindow&, const Url&, PageLoadEvent)> on_page_load;
};

// A handle of a window whose single content is a web view. Copies share the window; calls after the
// window is gone do nothing. Callable from any thread: evaluations and navigations made off the main
// thread are posted to the event loop and keep their order.
class WebViewWindow {
 public:
  explicit WebViewWindow(std::shared_ptr<WindowCore> core) : m_core(std::move(core)) {}

  const std::string& label() const;
  bool is_open() const;

  // Runs a script in whatever page is current when the web view gets it; not awaited, result dropped.
  void evaluate(std::string script) const;
  void navigate(std::string address) const;
  void unminimize() const;
  void focus() const;

  // The address of the page shown, as the web view reports it (main thread only).
  std::string current_address() const;

  const std::shared_ptr<WindowCore>& core() const { return m_core; }

 private:
  std::shared_ptr<WindowCore> m_core;
};

}  // namespace tallowmere

/*
 * Builds the script calls the program makes into the page and evaluates them in a window.
 * Arguments go through the JSON writer, so text reaches the page as string literals, not as
 * script.
 */
#include "main/page_bridge.h"

#include "base/json_writer.h"
#include "main/state_records.h"

namespace tallowmere {

std::string show_error_script(std::string_view title, std::string_view detail) {
  // The spread passes title and detail as two separate arguments to showError.
  return "window.showError && window.showError(..." + json_string_array({title, detail}) + ")";
}

std::string tell_app_script(std::string_view check, std::string_view version) {
  const auto object =
      JsonObject().set("check", std::string(check)).set("version", std::string(version)).text();
  return "window.tallowApp && window.tallowApp(" + object + ")";
}

// The text is inserted as it stands, so it must already be one JSON value.
std::string tell_update_script(std::string_view json_text) {
  return "window.tallowUpdate && window.tallowUpdate(" + std::string(json_text) + ")";
}

void show_error(const WebViewWindow& window, std::string_view title, std::string_view detail) {
  window.evaluate(show_error_script(title, detail));
}

void tell_app(const AppHandle& app, const WebViewWindow& window) {
  const std::string_view check = app.state<Check>().copy();
  window.evaluate(tell_app_script(check, app.version()));
}

void tell_update(const WebViewWindow& window, std::string_view json_text) {
  window.evaluate(tell_update_script(json_text));
}

}  // namespace tallowmere

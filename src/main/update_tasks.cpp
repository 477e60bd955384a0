/*
 * Runs the update cycle. start_updater_plugin stores the updater's values during the build.
 * check_for_update reads them, asks for a release and reports through the Check, Pending and Told
 * records and the page. install_update takes the pending release, downloads and installs it, and
 * sends its progress and failures to the page as JSON.
 */
#include "main/update_tasks.h"

#include "base/exit_now.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "main/main_window.h"
#include "main/page_bridge.h"
#include "main/state_records.h"
#include "main/viewer_thread.h"
#include "platform/environment.h"
#include "update/http_client.h"
#include "update/semantic_version.h"
#include "update/updater.h"

namespace tallowmere {

Status start_updater_plugin(const AppHandle& app) {
  auto settings = read_updater_settings(app.plugin_settings("updater"));
  if (!settings) return Error{"the updater's settings cannot be read: " + settings.error()};
  auto current = parse_semantic_version(app.version());
  if (!current) return Error{"the application version cannot be read: " + current.error()};
  UpdaterFixedValues fixed = build_fixed_values(std::move(current).value(), app.name(), app.arguments(),
                                                [app] { app.clean_up_before_exit(); });
  // The install ends the program without the exit event; the viewer is ended as the exit handler ends it.
  fixed.end_process = [app] {
    end_viewer(app);
    exit_now(0);
  };
  app.state<UpdaterPlugin>() = UpdaterPlugin{std::move(settings).value(), std::move(fixed)};
  // Here, on the main thread, before the check's thread starts.
  prepare_http_client();
  return success();
}

std::optional<Url> update_endpoint_override(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  auto url = parse_url(trim_white_space(*value));
  if (!url) return std::nullopt;
  const auto host = url->host();
  const bool loopback = host && (*host == "127.0.0.1" || *host == "localhost");
  if (url->scheme() == "https" || (url->scheme() == "http" && loopback)) return std::move(url).value();
  return std::nullopt;
}

std::string update_announcement(const FoundRelease& release) {
  const auto extension = release.manifest.find("extension");
  std::optional<std::string> extension_text;
  // The extension field is kept only when the manifest holds it as a string; other types are left
  // out.
  if (extension != release.manifest.end() && extension->is_string())
    extension_text = extension->get<std::string>();
  return JsonObject()
      .set_optional("extension", std::move(extension_text))
      .set_optional("notes", release.notes)
      .set("version", release.version)
      .text();
}

std::string install_failed(std::string_view error) {
  return JsonObject().set("error", std::string(error)).set("state", "failed").text();
}

void set_check(const AppHandle& app, std::string_view word) {
  // The word is stored before the page is told, so tell_app reads the new word. Without an open
  // window, the page learns it on its next viewer-page load.
  app.state<Check>().store(word);
  if (const auto window = main_window(app)) tell_app(app, *window);
}

void check_for_update(const AppHandle& app) {
  const auto variable = environment_text("TALLOWMERE_UPDATE_URL");
  auto endpoint =
      update_endpoint_override(variable ? std::optional<std::string_view>(*variable) : std::nullopt);

  const auto& plugin = app.state<UpdaterPlugin>();
  auto updater = Updater::make(plugin.settings, plugin.fixed, std::move(endpoint));
  if (!updater) return set_check(app, check_status::offline);

  auto found = updater->check();
  // A failed check shows offline; a successful check that found no release shows current.
  if (!found) return set_check(app, check_status::offline);
  if (!found.value()) return set_check(app, check_status::current);

  auto release = std::make_shared<FoundRelease>(std::move(*found.value()));
  const auto announcement = update_announcement(*release);
  // Pending and Told are stored before the page is told. A viewer page that finishes loading
  // meanwhile still gets the announcement from Told, and an install request finds the release.
  app.state<Pending>().store(std::move(release));
  app.state<Told>().store(announcement);
  if (const auto window = main_window(app)) tell_update(*window, announcement);
  set_check(app, check_status::update);
}

void install_update(const AppHandle& app) {
  const auto window = main_window(app);
  if (!window) return;
  // take empties Pending, so a second install request while this one runs gets NO_UPDATE_WAITING.
  const auto release = app.state<Pending>().take();
  if (!release) return tell_update(*window, NO_UPDATE_WAITING);

  tell_update(*window, DOWNLOADING);
  // The callback switches the page's status to installing from within download_release.
  auto bytes = download_release(*release, {}, [&] { tell_update(*window, INSTALLING); });
  if (!bytes) return tell_update(*window, install_failed(bytes.error()));
  // Returns only on a failure found before the clean-up; after it, the program ends.
  const auto installed = verify_and_install(*release, bytes.value());
  if (!installed) tell_update(*window, install_failed(installed.error()));
}

}  // namespace tallowmere

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.h"
#include "shell/application.h"
#include "update/found_release.h"
#include "update/updater_settings.h"

namespace tallowmere {

// The updater plugin: its settings, read from the compiled-in configuration when the application is
// built, and the values it takes from the program.
struct UpdaterPlugin {
  UpdaterSettings settings;
  UpdaterFixedValues fixed;
};

// The updater plugin's start, while the application is built: reads its settings under "updater"
// into its record, which the builder has registered; an error fails the build.
Status start_updater_plugin(const AppHandle& app);

// The endpoint that TALLOWMERE_UPDATE_URL names for this run, when it is one the rule accepts:
// "https", or "http" on 127.0.0.1 or localhost, after white space is trimmed from both ends.
std::optional<Url> update_endpoint_override(std::optional<std::string_view> value);

// The announcement told to the page: {"extension","notes","version"}.
std::string update_announcement(const FoundRelease& release);

// The install's messages to the page.
inline constexpr std::string_view NO_UPDATE_WAITING = R"({"state":"failed","error":"No update is waiting."})";
inline constexpr std::string_view DOWNLOADING = R"({"state":"downloading"})";
inline constexpr std::string_view INSTALLING = R"({"state":"installing"})";
std::string install_failed(std::string_view error);

// Stores the check's status word and tells the page.
void set_check(const AppHandle& app, std::string_view word);

// The once-per-start update check, run as a detached task.
void check_for_update(const AppHandle& app);

// The install the page asks for by navigating to "tallowmere://update", run as a detached task.
void install_update(const AppHandle& app);

}  // namespace tallowmere

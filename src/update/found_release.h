#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/semantic_version.h"
#include "update/updater_settings.h"

namespace tallowmere {

// What the updater takes from the program when it is made.
struct UpdaterFixedValues {
  SemanticVersion current_version;
  // Names the temporary folder and the installer file.
  std::string app_name;
  std::string os_word;
  std::string arch_word;
  // "deb", "rpm", "appimage", "msi", "nsis" or "unknown".
  std::string installer_kind;
  // The program's own command line, the program path first.
  std::vector<std::string> program_arguments;
  // The window shell's clean-up, run just before the installer starts.
  std::function<void()> before_exit;
  // Ends the process after the clean-up, whether the installer then started or not; empty means: flush
  // standard output, end with code 0.
  std::function<void()> end_process;
};

// A newer release, with everything its download and install need.
struct FoundRelease {
  std::string version;  // normalised: no leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
  nlohmann::json manifest;
  UpdaterSettings settings;
  UpdaterFixedValues fixed;
};

}  // namespace tallowmere

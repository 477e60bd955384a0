#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tallowmere {

// How the Windows installer runs: "passive" shows only progress, "basicUi" a basic interface,
// "quiet" nothing at all.
enum class InstallMode { passive, basic_ui, quiet };

// The updater's settings as the compiled-in "updater" object gives them; absent keys keep these defaults.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport_protocol = false;
  // Read so the settings stay complete; certificate and host-name checks are never turned off.
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Reads the "updater" object: "endpoints", "pubkey", "windows" {"installMode", "installerArgs"} and the
// flags. A member of the wrong type is an error.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& object);

}  // namespace tallowmere

/*
 * Turns the "updater" JSON object into UpdaterSettings member by member, returning at the first
 * member of the wrong type with that member's error text. Absent or null members keep the struct's
 * defaults, except "pubkey", which must be present. The helpers read one value each and leave the
 * settings untouched when they fail.
 */
#include "update/updater_settings.h"

namespace tallowmere {
namespace {

// Absent and null both leave the flag as it was, so the default set in UpdaterSettings stands;
// only a non-boolean value is an error.
Status read_flag(const nlohmann::json& object, const char* key, bool& flag) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return success();
  if (!member->is_boolean()) return Error{std::string("\"") + key + "\" must be a boolean"};
  flag = member->get<bool>();
  return success();
}

// The key is used only in error texts. An empty array gives an empty list, and the first
// non-string item fails the whole read, so no partial list is ever returned.
Result<std::vector<std::string>> read_strings(const nlohmann::json& value, const char* key) {
  if (!value.is_array()) return Error{std::string("\"") + key + "\" must be an array"};
  std::vector<std::string> strings;
  for (const auto& item : value) {
    if (!item.is_string()) {
      return Error{std::string("\"") + key + "\" must hold strings only"};
    }
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

// The words are matched exactly and case-sensitively: "Quiet" or "basic_ui" fail, as does any
// non-string value.
Result<InstallMode> read_install_mode(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto& word = value.get_ref<const std::string&>();
    if (word == "passive") return InstallMode::passive;
    if (word == "basicUi") return InstallMode::basic_ui;
    if (word == "quiet") return InstallMode::quiet;
  }
  return Error{"\"installMode\" must be one of \"passive\", \"basicUi\", \"quiet\""};
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& object) {
  if (!object.is_object()) return Error{"the updater settings must be an object"};
  UpdaterSettings settings;
  if (const auto endpoints = object.find("endpoints"); endpoints != object.end() && !endpoints->is_null()) {
    auto list = read_strings(*endpoints, "endpoints");
    if (!list) return Error{list.error()};
    settings.endpoints = std::move(*list);
  }
  // Unlike the other members, a null "pubkey" is an error rather than a default; an empty string
  // is accepted.
  if (const auto pubkey = object.find("pubkey"); pubkey != object.end()) {
    if (!pubkey->is_string()) return Error{"\"pubkey\" must be a string"};
    settings.pubkey = pubkey->get<std::string>();
  } else {
    return Error{"\"pubkey\" is missing"};
  }
  if (const auto windows = object.find("windows"); windows != object.end() && !windows->is_null()) {
    if (!windows->is_object()) return Error{"\"windows\" must be an object"};
    if (const auto mode = windows->find("installMode"); mode != windows->end() && !mode->is_null()) {
      auto install_mode = read_install_mode(*mode);
      if (!install_mode) return Error{install_mode.error()};
      settings.install_mode = *install_mode;
    }
    if (const auto args = windows->find("installerArgs"); args != windows->end() && !args->is_null()) {
      auto list = read_strings(*args, "installerArgs");
      if (!list) return Error{list.error()};
      settings.installer_args = std::move(*list);
    }
  }
  // The pointers reach into the local settings, which outlive the loop; flags are read in this
  // order, so the first bad one named here is the one reported.
  const std::pair<const char*, bool*> flags[] = {
      {"dangerousInsecureTransportProtocol", &settings.dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", &settings.dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", &settings.dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", &settings.require_signed_version},
      {"allowDowngrades", &settings.allow_downgrades},
  };
  for (const auto& [key, flag] : flags) {
    if (Status read = read_flag(object, key, *flag); !read) return Error{read.error()};
  }
  return settings;
}

}  // namespace tallowmere

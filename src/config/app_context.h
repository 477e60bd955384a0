#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/page_table.h"
#include "config/permissions.h"
#include "config/window_icon.h"

namespace tallowmere {

// Settings of the whole system for every page shown; all off, so pages get no header, no isolation
// frame, no file scheme, no public interface object and unfrozen prototypes.
struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  bool isolate_page_messages = false;
  bool file_scheme = false;
  bool global_script_interface = false;
  bool freeze_prototype = false;
};

struct PackagingSettings {
  std::vector<std::string> bundle_icons;
};

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::string frontend_folder;
  std::vector<std::string> window_list;  // no window is made from the settings
  SecuritySettings security;
  PackagingSettings packaging;
  // Each plugin's settings under its name; only "updater" is present.
  nlohmann::json plugins;
};

struct PackageVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;

  std::string text() const;
};

struct PackageDetails {
  std::string name;
  PackageVersion version;
  const char* authors;
  const char* description;
  const char* package_name;
};

// The program's whole configuration, made once at start-up and never changed.
struct AppContext {
  AppSettings settings;
  std::unique_ptr<PageTable> pages;
  std::optional<WindowIcon> default_window_icon;
  PackageDetails package;
  PermissionCatalogue permission_catalogue;
  PermissionGrants permission_grants;
};

AppContext build_app_context(PageTable pages);

// The "updater" entry of the plugin settings: "endpoints", "pubkey", "windows".
nlohmann::json updater_settings();

}  // namespace tallowmere

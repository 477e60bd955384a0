/*
 * Assembles the program's fixed configuration from the build's constants: the product settings
 * with the updater plugin entry, the page table handed in, the default window icon and the package
 * details. The security settings, the window list and both permission records keep their empty
 * defaults.
 */
#include "config/app_context.h"

#include "config/build_config.h"
#include "config/update_key.h"

namespace tallowmere {

// The version is joined with dots, so major 1, minor 4 and patch 2 give "1.4.2".
std::string PackageVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

nlohmann::json updater_settings() {
  nlohmann::json settings = nlohmann::json::object();
  // The update endpoint is a one-element array.
  settings["endpoints"] = nlohmann::json::array({TALLOWMERE_UPDATE_ENDPOINT});
  settings["pubkey"] = std::string(update_public_key());
  settings["windows"] = {{"installMode", "passive"}};
  return settings;
}

AppContext build_app_context(PageTable pages) {
  AppSettings settings;
  settings.product_name = TALLOWMERE_PRODUCT_NAME;
  settings.version = TALLOWMERE_VERSION;
  settings.identifier = TALLOWMERE_IDENTIFIER;
  settings.frontend_folder = "../ui";
  settings.packaging.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                     "icons/icon.icns", "icons/icon.ico"};
  settings.plugins = nlohmann::json::object();
  settings.plugins["updater"] = updater_settings();

  auto provider = std::make_unique<PageTable>(std::move(pages));
  // This may be nothing if the icon cannot be decoded, and the context carries that as an empty
  // optional.
  auto icon = load_default_window_icon();
  // The package version comes from the three split number macros, while settings.version holds the
  // whole TALLOWMERE_VERSION text.
  PackageDetails package{
      .name = TALLOWMERE_PRODUCT_NAME,
      .version = {TALLOWMERE_VERSION_MAJOR, TALLOWMERE_VERSION_MINOR, TALLOWMERE_VERSION_PATCH},
      .authors = "tallowmere",
      .description = "tallowmere: your local reports, each linked to the commit it landed in",
      .package_name = "tallowmere-desktop",
  };
  return AppContext{
      .settings = std::move(settings),
      .pages = std::move(provider),
      .default_window_icon = std::move(icon),
      .package = package,
      .permission_catalogue = {},
      .permission_grants = {},
  };
}

}  // namespace tallowmere

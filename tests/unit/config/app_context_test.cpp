/*
 * Builds the application context from the built-in page table and checks the values compiled into
 * it: product settings, package metadata, the default window icon, empty permission sets, and a
 * single updater plugin entry whose JSON keeps its build order and holds an https endpoint that
 * parses on its own.
 */
#include <gtest/gtest.h>

#include "base/url/url.h"
#include "config/app_context.h"

namespace tallowmere {
namespace {

TEST(AppContext, HoldsTheCompiledInSettings) {
  const auto context = build_app_context(PageTable::built_in());
  EXPECT_EQ(context.settings.product_name, "tallowmere");
  EXPECT_EQ(context.settings.version, "0.1.6");
  EXPECT_EQ(context.settings.identifier, "com.tallowmere.desktop");
  EXPECT_EQ(context.settings.frontend_folder, "../ui");
  EXPECT_TRUE(context.settings.window_list.empty());
  EXPECT_EQ(context.settings.packaging.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(context.settings.security.content_security_policy);

  EXPECT_EQ(context.package.name, "tallowmere");
  EXPECT_EQ(context.package.version.text(), "0.1.6");
  // authors and package_name are C strings, so they are compared by content with EXPECT_STREQ.
  EXPECT_STREQ(context.package.authors, "tallowmere");
  EXPECT_STREQ(context.package.package_name, "tallowmere-desktop");
  // Copied to std::string for size() and ends_with().
  const std::string description = context.package.description;
  EXPECT_EQ(description.size(), 70u);
  EXPECT_TRUE(description.ends_with("landed in"));

  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32);
  EXPECT_TRUE(context.permission_grants.allowed_commands.empty());
  EXPECT_TRUE(context.permission_catalogue.manifests.empty());
}

TEST(AppContext, UpdaterSettingsAreTheOnlyPluginEntry) {
  const auto context = build_app_context(PageTable::built_in());
  ASSERT_EQ(context.settings.plugins.size(), 1u);
  const auto& updater = context.settings.plugins.at("updater");

  // Written compactly, the members come in the order they are built in.
  const auto text = updater.dump();
  // Positions in the dump must rise in build order; a missing "endpoints" or "pubkey" gives npos,
  // which is larger than any position, and fails one of the two checks.
  EXPECT_LT(text.find("\"endpoints\""), text.find("\"pubkey\""));
  EXPECT_LT(text.find("\"pubkey\""), text.find("\"windows\""));
  EXPECT_EQ(updater.at("windows").dump(), R"({"installMode":"passive"})");

  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const auto endpoint_text = updater.at("endpoints")[0].get<std::string>();
  // The endpoint text must contain no "{{", so it is used as written and must parse as an https
  // URL by itself.
  EXPECT_EQ(endpoint_text.find("{{"), std::string::npos);
  const auto endpoint = parse_url(endpoint_text);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->scheme(), "https");
  EXPECT_EQ(endpoint->path(), "/desktop/latest.json");

  const auto key = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(key.size(), 152u);
}

}  // namespace
}  // namespace tallowmere

/*
 * Tests the pieces that decide who may have asked for a navigation. PageInputs records where
 * recent input happened and picks an Asker from the navigation's facts. may_share_site compares
 * two parsed addresses, and RefusedNavigations holds a bounded set of refused addresses. The
 * page-guard messages are encoded to and decoded from GLib variants.
 */
#include "shell/navigation_asker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/page_guard_messages_glib.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using Clock = PageInputs::Clock;

// Each row records inputs at given ages before one fixed now and asks for the Asker. It then calls
// forget and checks the answer against a fresh PageInputs, so forget must drop every recorded
// input.
TEST(NavigationAsker, WhoAsks) {
  using enum InputPlace;
  constexpr auto by_page = Asker::page;
  constexpr auto by_page_or_frame = Asker::page_frame;
  constexpr auto anyone = Asker::anyone;
  // The inputs come this long before the navigation.
  using Inputs = std::vector<std::pair<InputPlace, Clock::duration>>;
  // gesture is a plain user gesture. web_target is a navigation the engine shows whose address may
  // not share the page's site, the case where an outside input widens the asker.
  const NavigationFacts gesture{.user_gesture = true};
  const NavigationFacts web_target{.engine_shows = true, .may_share_site_with_page = false};
  // The rows show a gesture reaching about 10 s: beside a recent page click, an outside input 9 s
  // old gives anyone, while one 12 s old leaves by_page. With no page input, an outside input 20 s
  // old still gives anyone, and the page's own history gives anyone.
  const struct {
    const char* name;
    Inputs inputs;
    NavigationFacts facts;
    Asker asker;
  } cases[] = {
      {"a click in the page", {{page, 100ms}}, gesture, by_page},
      {"a click in the page after one in a frame of its own",
       {{page_frame, 5s}, {page, 100ms}},
       gesture,
       by_page_or_frame},
      {"a click in a frame of the page's own", {{page_frame, 100ms}}, gesture, by_page_or_frame},
      // A gesture reaches 10 s through a fetch: an outside frame's click then may carry it.
      {"a click in the page after one in an outside frame", {{outside, 9s}, {page, 100ms}}, gesture, anyone},
      {"a click in the page long after one in an outside frame",
       {{outside, 12s}, {page, 100ms}},
       gesture,
       by_page},
      {"a click in an outside frame", {{outside, 100ms}}, gesture, anyone},
      {"a gesture without any input: the window's own script", {}, gesture, by_page_or_frame},
      {"a gesture long after an outside frame's input", {{outside, 20s}}, gesture, anyone},
      {"the page's own history", {{page, 100ms}}, {.user_gesture = true, .history = true}, anyone},
      {"a redirect of the page's own load", {{outside, 100ms}}, {.redirect = true}, by_page_or_frame},
      {"a redirect after a click in the page",
       {{page, 100ms}},
       {.user_gesture = true, .redirect = true},
       by_page},
      {"a script's web address named by the page",
       {{outside, 1s}},
       {.engine_shows = true, .referrer_admitted = true},
       by_page_or_frame},
      {"a script's web address of another site", {}, web_target, by_page_or_frame},
      {"a script's web address of another site after an outside input",
       {{outside, 1min}},
       web_target,
       anyone},
      {"a script's web address of the page's site", {}, {.engine_shows = true}, anyone},
      {"a script's mail address", {{page, 1s}}, {}, by_page_or_frame},
      {"a script's mail address after an outside input", {{outside, 1min}}, {}, anyone},
  };
  // Taking one now for all rows keeps each input's age exact; reading the clock per row would
  // shift ages across the 10 s boundary.
  const auto now = Clock::now();
  for (const auto& row : cases) {
    PageInputs inputs;
    for (const auto& [place, before] : row.inputs)
      inputs.record(place, now - before);
    EXPECT_EQ(inputs.asker(row.facts, now), row.asker) << row.name;
    // A new document forgets them all.
    inputs.forget();
    PageInputs fresh;
    // Comparing with a fresh PageInputs, rather than with a fixed Asker, shows that forget leaves
    // exactly the empty state, whatever the facts are.
    EXPECT_EQ(inputs.asker(row.facts, now), fresh.asker(row.facts, now)) << row.name;
  }
}

TEST(NavigationAsker, SharedSites) {
  const struct {
    const char* first;
    const char* second;
    bool shared;
  } cases[] = {
      {"http://127.0.0.1:8000/", "http://127.0.0.1:9000/x", true},
      {"http://127.0.0.1:8000/", "https://127.0.0.1/", true},
      {"http://127.0.0.1:8000/", "http://127.0.0.2:8000/", false},
      {"http://127.0.0.1:8000/", "http://localhost:8000/", false},
      {"http://[::1]:8000/", "http://[::1]/", true},
      {"app://tallowmere.invalid/index.html", "http://tallowmere.invalid/", true},
      {"app://tallowmere.invalid/index.html", "https://a.b.tallowmere.invalid/", true},
      {"app://tallowmere.invalid/index.html", "https://example.invalid/", false},
      {"https://a.example.co.uk/", "https://b.example.co.uk/", true},
      // Erring towards one site: a public suffix of two labels makes two sites one.
      {"https://a.co.uk/", "https://b.co.uk/", true},
      {"http://127.0.0.1:8000/", "data:text/html,x", true},
      {"about:blank", "https://example.com/", true},
  };
  for (const auto& row : cases) {
    // parse_url(...).value() is only valid when parsing succeeds, so every row must hold
    // well-formed addresses.
    EXPECT_EQ(may_share_site(parse_url(row.first).value(), parse_url(row.second).value()), row.shared)
        << row.first << " " << row.second;
  }
}

// record takes an address and whether that asker may see it. take returns true only once, and only
// when every record for the address said true. A single false, before or after a true, hides the
// address, as "mailto:b" and "mailto:c" show.
TEST(NavigationAsker, RefusedAddressesReachTheGuardOnlyWhenEveryAskerMay) {
  RefusedNavigations refused;
  refused.record("mailto:a", true);
  refused.record("mailto:b", true);
  refused.record("mailto:b", false);
  refused.record("mailto:c", false);
  refused.record("mailto:c", true);
  EXPECT_TRUE(refused.take("mailto:a"));
  EXPECT_FALSE(refused.take("mailto:a")) << "a second stop of one navigation";
  EXPECT_FALSE(refused.take("mailto:b"));
  EXPECT_FALSE(refused.take("mailto:c"));
  EXPECT_FALSE(refused.take("mailto:never"));

  refused.record("mailto:d", true);
  // clear drops every pending address, so a later take finds none.
  refused.clear();
  EXPECT_FALSE(refused.take("mailto:d"));

  // After LIMIT entries the store is full: the entry after it is not kept, while the oldest entry,
  // "mailto:0", is still there to take.
  for (std::size_t index = 0; index < RefusedNavigations::LIMIT; ++index)
    refused.record("mailto:" + std::to_string(index), true);
  refused.record("mailto:one-more", true);
  EXPECT_FALSE(refused.take("mailto:one-more"));
  EXPECT_TRUE(refused.take("mailto:0"));
}

// Every message kind must come back from encode then decode with its kind, address and place
// unchanged.
TEST(PageGuardMessages, RoundTripAndFailClosed) {
  const PageGuardMessage messages[] = {
      PageGuardMessage(PageGuardMessageKind::ready),
      PageGuardMessage(PageGuardMessageKind::refused, "https://example.com/ä"),
      PageGuardMessage(PageGuardMessageKind::stopped, "mailto:someone@example.com"),
      PageGuardMessage(InputPlace::page),
      PageGuardMessage(InputPlace::page_frame),
      PageGuardMessage(InputPlace::outside),
  };
  for (const auto& message : messages) {
    const auto encoded = encode_page_guard_message(message);
    ASSERT_TRUE(encoded);
    // g_variant_ref_sink takes a reference to the parameters, sinking a floating one, so the
    // matching g_variant_unref below releases it. A message without parameters passes nullptr
    // through.
    GVariant* parameters = encoded->parameters != nullptr ? g_variant_ref_sink(encoded->parameters) : nullptr;
    const auto decoded = decode_page_guard_message(encoded->name, parameters);
    if (parameters != nullptr) g_variant_unref(parameters);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, message.kind);
    EXPECT_EQ(decoded->address, message.address);
    EXPECT_EQ(decoded->place, message.place);
  }
  // An address that is not UTF-8 cannot be named: the web view must not let its navigation go on.
  EXPECT_FALSE(encode_page_guard_message(PageGuardMessage(PageGuardMessageKind::refused, "http://a/\xff")));
  // Decoding fails for an input message whose string names no place, and for a refused message
  // that has no parameters.
  GVariant* unknown = g_variant_ref_sink(g_variant_new_string("somewhere"));
  EXPECT_FALSE(decode_page_guard_message("tallowmere-page-guard-input", unknown));
  EXPECT_FALSE(decode_page_guard_message("tallowmere-page-guard-refused", nullptr));
  g_variant_unref(unknown);
}

}  // namespace
}  // namespace tallowmere

/*
 * Drives the updater against the fixture HTTPS server and checks both the manifest check and the
 * release download. Each test writes bodies into the server's files folder with serve(), builds an
 * Updater from endpoint settings and the fixed values of an NSIS Windows build at 0.1.6, and
 * compares what comes back with expected text. check() reduces an outcome to "none", "error" or
 * "VERSION URL SIGNATURE", so whole endpoint lists fit in table rows. Paths outside /files, such
 * as /status/500, /redirect/10/... and /broken, stand for server behaviours, and the server's
 * request and proxy logs show what the client sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_variable.h"
#include "unit/update/update_test_support.h"
#include "update/updater.h"

namespace tallowmere {
namespace {

// Only the endpoints vary between tests; the pubkey is a filler, since these tests compare
// signatures only as text.
UpdaterSettings settings_for(std::vector<std::string> endpoints) {
  UpdaterSettings settings;
  settings.endpoints = std::move(endpoints);
  settings.pubkey = "unused";
  return settings;
}

class UpdaterCheck : public ::testing::Test {
 protected:
  // One server per test suite, shared by every test in it; files written by serve() outlive the
  // test that wrote them, so a name written again, such as newer.json, serves whichever body was
  // written last.
  static void SetUpTestSuite() { s_server = new test_support::FixtureServer(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

  static std::string url(const std::string& path) { return s_server->url(path); }
  // The server exposes this folder under /files/, which is why the tables address these bodies as
  // "/files/NAME".
  static void serve(const std::string& name, const std::string& body) {
    test_support::write_file(s_server->file(name), body);
  }

  // "none", "error", or "VERSION URL SIGNATURE" of the release found.
  static std::string check(const std::vector<std::string>& endpoints) {
    // A failed make is told apart from a failed check by its "make: " prefix. The outcome is a
    // result holding an optional release: a failed result gives "error", an empty optional gives
    // "none".
    auto updater = Updater::make(settings_for(endpoints), test_support::windows_fixed_values());
    if (!updater) return "make: " + updater.error();
    const auto outcome = updater->check();
    if (!outcome) return "error";
    if (!outcome->has_value()) return "none";
    const FoundRelease& release = **outcome;
    return release.version + " " + release.download_url + " " + release.signature;
  }

  static inline test_support::FixtureServer* s_server = nullptr;
};

TEST_F(UpdaterCheck, FollowsTheAnswerTable) {
  // The manifest carries both a plain and an -nsis platform entry; for an NSIS build the -nsis
  // entry wins, which is the found_nsis row.
  const std::string entry = R"({"url":"https://example.com/nsis.exe","signature":"nsis-sig"})";
  const std::string plain = R"({"url":"https://example.com/plain.exe","signature":"plain-sig"})";
  serve("newer.json", R"({"version":"0.2.0","notes":"Faster start","pub_date":"2026-01-02T03:04:05Z",
      "platforms":{"windows-x86_64":)" +
                          plain + R"(,"windows-x86_64-nsis":)" + entry + "}}");
  // With no -nsis entry the plain platform key is used, and the row expects the leading "v" of the
  // version to be gone.
  serve("plain-only.json", R"({"version":"v0.2.0","platforms":{"windows-x86_64":)" + plain + "}}");
  // Top-level url and signature do not rescue a platforms map that lacks this build's key: the row
  // expects an error.
  serve("no-entry.json", R"({"version":"0.2.0","url":"https://example.com/top.exe","signature":"top",
      "platforms":{"linux-x86_64":)" +
                             plain + "}}");
  // Without platforms the top-level url and signature are used and the version comes from "name";
  // 0.1.7-beta.1 is newer than 0.1.6, so it is offered.
  serve("top.json", R"({"name":"0.1.7-beta.1","url":"https://example.com/top.exe","signature":"top"})");
  serve("current.json", R"({"version":"0.1.6","url":"https://example.com/top.exe","signature":"top"})");
  serve("older.json", R"({"version":"0.1.5","url":"https://example.com/top.exe","signature":"top"})");
  // An impossible pub_date makes this manifest an error, yet a later endpoint is still asked.
  serve("invalid.json",
        R"({"version":"0.2.0","pub_date":"2026-13-01T00:00:00Z","url":"https://e.test/a","signature":"s"})");
  serve("not-json.json", "<html>maintenance</html>");

  const std::string found_nsis = "0.2.0 https://example.com/nsis.exe nsis-sig";
  // Each row pairs an endpoint list with an outcome. A 204 means no update. A 404, an invalid
  // manifest and a redirect chain that fails fall through to the next endpoint, while a broken or
  // non-JSON body ends the check. /redirect/9 still arrives and /redirect/10 fails.
  const struct {
    std::vector<std::string> paths;
    std::string outcome;
  } cases[] = {
      {{"/files/newer.json"}, found_nsis},
      {{"/files/plain-only.json"}, "0.2.0 https://example.com/plain.exe plain-sig"},
      {{"/files/no-entry.json"}, "error"},
      {{"/files/top.json"}, "0.1.7-beta.1 https://example.com/top.exe top"},
      {{"/files/current.json"}, "none"},
      {{"/files/older.json"}, "none"},
      {{"/status/204"}, "none"},
      {{"/status/500"}, "error"},
      {{"/status/404", "/files/newer.json"}, found_nsis},
      {{"/files/invalid.json"}, "error"},
      {{"/files/invalid.json", "/files/newer.json"}, found_nsis},
      // A body that is no JSON ends the check, later endpoints are not asked.
      {{"/files/not-json.json", "/files/newer.json"}, "error"},
      {{"/broken", "/files/newer.json"}, "error"},
      {{"/redirect/0/files/newer.json"}, found_nsis},
      {{"/redirect/9/files/newer.json"}, found_nsis},
      {{"/redirect/10/files/newer.json"}, "error"},
      {{"/redirect/10/files/newer.json", "/files/top.json"}, "0.1.7-beta.1 https://example.com/top.exe top"},
  };
  // Each row gets a fresh Updater over URLs on the shared server, tried in the order listed; the
  // first path names the row in a failure message.
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    for (const auto& path : c.paths)
      endpoints.push_back(url(path));
    EXPECT_EQ(check(endpoints), c.outcome) << c.paths.front();
  }
}

// Members the updater does not know are kept in release.manifest. The request log holds one
// tab-separated line per request, showing the path with application/json and a user agent
// beginning tallowmere-updater/.
TEST_F(UpdaterCheck, KeepsTheWholeManifestAndSendsItsHeaders) {
  serve("extension.json",
        R"({"version":"0.2.0","notes":"n","extension":{"k":[1]},"url":"https://e.test/a","signature":"s"})");
  auto updater =
      Updater::make(settings_for({url("/files/extension.json")}), test_support::windows_fixed_values());
  ASSERT_TRUE(updater.ok()) << updater.error();
  const auto outcome = updater->check();
  // On failure the message is the error text, or "none" when the check succeeded but found
  // nothing.
  ASSERT_TRUE(outcome.ok() && outcome->has_value()) << (outcome.ok() ? "none" : outcome.error());
  const FoundRelease& release = **outcome;
  EXPECT_EQ(release.manifest["extension"], nlohmann::json::parse(R"({"k":[1]})"));
  EXPECT_EQ(release.notes, "n");
  // installer_kind comes from the fixed values handed to make and travels with the release.
  EXPECT_EQ(release.fixed.installer_kind, "nsis");
  const std::string log = s_server->request_log();
  EXPECT_NE(log.find("/files/extension.json\tapplication/json\ttallowmere-updater/"), std::string::npos)
      << log;
}

// Placeholders are filled both literally and percent-encoded. With these fixed values {{target}},
// {{arch}}, {{bundle_type}} and {{current_version}} become windows, x86_64, nsis and 0.1.6, so the
// first path asks for windows-x86_64-nsis-0.1.6.json.
TEST_F(UpdaterCheck, ReplacesPlaceholdersInBothForms) {
  serve("windows-x86_64-nsis-0.1.6.json",
        R"({"version":"0.2.0","url":"https://e.test/a","signature":"path"})");
  serve("q.json", R"({"version":"0.2.0","url":"https://e.test/a","signature":"query"})");
  EXPECT_EQ(check({url("/files/{{target}}-{{arch}}-{{bundle_type}}-{{current_version}}.json")}),
            "0.2.0 https://e.test/a path");
  EXPECT_EQ(check({url("/files/q.json?v={{current_version}}&t={{target}}")}), "0.2.0 https://e.test/a query");
  // The query form reaches the server filled in, as v=0.1.6&t=windows.
  EXPECT_NE(s_server->request_log().find("/files/q.json?v=0.1.6&t=windows\t"), std::string::npos);

  UpdaterFixedValues fixed = test_support::windows_fixed_values();
  // With build metadata, as in 1.0.0-rc.1+b.2, the "+" is written as %2B wherever the version
  // goes, path or query, and the encoded %7B%7B form in the path is replaced too.
  fixed.current_version = *parse_semantic_version("1.0.0-rc.1+b.2");
  EXPECT_EQ(fill_endpoint_placeholders(
                "https://u.test/%7B%7Bcurrent_version%7D%7D?{{target}}&{{current_version}}", fixed),
            "https://u.test/1.0.0-rc.1%2Bb.2?windows&1.0.0-rc.1%2Bb.2");
}

// The certificate must chain to a trusted CA and name the host that was asked for.
TEST_F(UpdaterCheck, ChecksCertificateAndHostName) {
  serve("newer.json", R"({"version":"0.2.0","url":"https://e.test/a","signature":"s"})");
  // The server's certificate names 127.0.0.1 only.
  EXPECT_EQ(check({"https://localhost:" + std::to_string(s_server->port()) + "/files/newer.json"}), "error");

  // A bundle that trusts nothing, asked of a server this process has not met: a later connection to a
  // server it has verified may resume that TLS session, and a resumed session checks no certificate.
  const std::string trusted = std::getenv("SSL_CERT_FILE");
  // A second server, never contacted before, gets a copy of newer.json so that only the trust
  // bundle differs.
  test_support::FixtureServer unmet;
  test_support::write_file(unmet.file("newer.json"), test_support::read_file(s_server->file("newer.json")));
  test_support::TempFolder other;
  test_support::write_file(other.path() / "empty.pem", "");
  // trusted was read before the second server was made. The variable is set back right after the
  // one check and before any expectation, so the last check and later tests run with the shared
  // server's CA.
  setenv("SSL_CERT_FILE", (other.path() / "empty.pem").c_str(), 1);
  const std::string untrusted = check({unmet.url("/files/newer.json")});
  setenv("SSL_CERT_FILE", trusted.c_str(), 1);
  EXPECT_EQ(untrusted, "error");
  // With the bundle restored the shared server answers again, which ties the failure above to the
  // empty bundle.
  EXPECT_EQ(check({url("/files/newer.json")}), "0.2.0 https://e.test/a s");
}

// A manifest is a few kilobytes: a longer answer ends the check, and its reading stops at the limit.
TEST_F(UpdaterCheck, StopsReadingAManifestPastTheLimit) {
  // manifest_of_size builds a valid manifest of exactly size bytes by padding notes with 'n'; size
  // must be at least head.size() + tail.size(), or the subtraction wraps.
  const std::string head = R"({"version":"0.2.0","url":"https://e.test/a","signature":"s","notes":")";
  const std::string tail = "\"}";
  const auto manifest_of_size = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'n') + tail;
  };
  // The error text below names the limit as 4194304 bytes: a body of exactly that many is read,
  // and one byte more is refused.
  serve("at-limit.json", manifest_of_size(MAX_MANIFEST_BYTES));
  serve("over-limit.json", manifest_of_size(MAX_MANIFEST_BYTES + 1));
  serve("newer.json", R"({"version":"0.2.0","url":"https://e.test/b","signature":"s"})");
  EXPECT_EQ(check({url("/files/at-limit.json")}), "0.2.0 https://e.test/a s");
  // Unlike a 404, an over-long answer ends the check, so newer.json is never asked.
  EXPECT_EQ(check({url("/files/over-limit.json"), url("/files/newer.json")}), "error");

  // /huge sends far more than the limit; the check fails with the limit in its message instead of
  // reading the whole body.
  auto updater = Updater::make(settings_for({url("/huge")}), test_support::windows_fixed_values());
  ASSERT_TRUE(updater.ok()) << updater.error();
  const auto huge = updater->check();
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "the update server's answer is longer than 4194304 bytes");
  // The server finds the connection closed long before its 256 MiB are out.
  const std::filesystem::path log = s_server->folder() / "huge.log";
  test_support::path_appears(log);
  // The server records that the client hung up, which shows the reading stopped early rather than
  // after the whole body.
  EXPECT_EQ(test_support::read_file(log), "client went away\n");
}

// make needs at least one endpoint, and every one must parse as a URL using https, unless
// dangerous_insecure_transport_protocol allows plain http.
TEST_F(UpdaterCheck, MakeAppliesTheEndpointRule) {
  EXPECT_TRUE(
      Updater::make(settings_for({"https://u.test/latest.json"}), test_support::windows_fixed_values()).ok());
  EXPECT_FALSE(Updater::make(settings_for({}), test_support::windows_fixed_values()).ok());
  EXPECT_FALSE(
      Updater::make(settings_for({"http://127.0.0.1:9/latest.json"}), test_support::windows_fixed_values())
          .ok());
  EXPECT_FALSE(Updater::make(settings_for({"https://u.test/a", "ftp://u.test/b"}),
                             test_support::windows_fixed_values())
                   .ok());
  EXPECT_FALSE(Updater::make(settings_for({"not a url"}), test_support::windows_fixed_values()).ok());
  UpdaterSettings insecure = settings_for({"http://127.0.0.1:9/latest.json"});
  insecure.dangerous_insecure_transport_protocol = true;
  EXPECT_TRUE(Updater::make(insecure, test_support::windows_fixed_values()).ok());

  // An override URL passed to make replaces all configured endpoints and is held to https as well,
  // so this http one is refused.
  auto override_url = parse_url("http://localhost:8/x");
  ASSERT_TRUE(override_url.ok());
  EXPECT_FALSE(
      Updater::make(settings_for({"https://u.test/a"}), test_support::windows_fixed_values(), *override_url)
          .ok());
  // An https override leaves exactly one endpoint, the override itself.
  auto replaced = Updater::make(settings_for({"https://u.test/a"}), test_support::windows_fixed_values(),
                                *parse_url("https://o.test/"));
  ASSERT_TRUE(replaced.ok());
  ASSERT_EQ(replaced->endpoints().size(), 1u);
  EXPECT_EQ(replaced->endpoints()[0].href(), "https://o.test/");

  // make also takes the settings as JSON with endpoints and pubkey members.
  const auto from_json =
      Updater::make(nlohmann::json::parse(R"({"endpoints":["https://u.test/a"],"pubkey":"k"})"),
                    test_support::windows_fixed_values());
  EXPECT_TRUE(from_json.ok());
}

// release_at fills only version, download URL, settings with no endpoints and the fixed values,
// which is all these downloads are shown to need.
class ReleaseDownload : public UpdaterCheck {
 protected:
  static FoundRelease release_at(const std::string& address) {
    FoundRelease release;
    release.version = "0.2.0";
    release.download_url = address;
    release.settings = settings_for({});
    release.fixed = test_support::windows_fixed_values();
    return release;
  }
};

// 300000 bytes come through a redirect. The chunk sizes add up to the body, the declared length
// matches it, and the arrival callback runs exactly once after the last chunk, since each chunk
// expects no arrival yet.
TEST_F(ReleaseDownload, GathersTheBodyAndReportsItsArrivalOnce) {
  const std::string payload(300000, 'x');
  serve("release.zip", payload);
  int arrivals = 0;
  std::size_t chunk_bytes = 0;
  std::optional<std::uint64_t> declared;
  const auto bytes = download_release(
      release_at(url("/redirect/0/files/release.zip")),
      [&](std::size_t size, std::optional<std::uint64_t> length) {
        chunk_bytes += size;
        declared = length;
        EXPECT_EQ(arrivals, 0);
      },
      [&] { ++arrivals; });
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->size(), payload.size());
  EXPECT_EQ(chunk_bytes, payload.size());
  EXPECT_EQ(declared, payload.size());
  EXPECT_EQ(arrivals, 1);
  // A download asks for application/octet-stream, where the manifest asked for application/json.
  EXPECT_NE(s_server->request_log().find("/files/release.zip\tapplication/octet-stream\ttallowmere-updater/"),
            std::string::npos);
}

// The manifest limit does not bound a release: a body one byte over it downloads whole, and empty
// callbacks are accepted.
TEST_F(ReleaseDownload, IsNotHeldToTheManifestLimit) {
  const std::string payload(MAX_MANIFEST_BYTES + 1, 'x');
  serve("large.zip", payload);
  const auto bytes = download_release(release_at(url("/files/large.zip")), {}, {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->size(), payload.size());
}

// The expected errors are the HTTP client's texts verbatim. A non-2xx status names its code and
// reason phrase, or <unknown status code>. A plain http URL is refused before anything is sent,
// and an unreachable port fails in sending.
TEST_F(ReleaseDownload, FailsWithTheClientTexts) {
  const std::string redirect_end = url("/files/x.zip");
  const struct {
    std::string address;
    std::string error;
  } cases[] = {
      {url("/files/missing.zip"), "`Download request failed with status: 404 Not Found`"},
      {url("/status/500"), "`Download request failed with status: 500 Internal Server Error`"},
      {url("/status/299"), ""},  // a 2xx without a body is an empty download
      {url("/status/599"), "`Download request failed with status: 599 <unknown status code>`"},
      {url("/broken"), "error decoding response body"},
      {url("/redirect/10/files/x.zip"), "error following redirect for url (" + redirect_end + ")"},
      // No step down to plain HTTP, not even through a redirect.
      {url("/insecure/files/x.zip"), "error following redirect for url (http://127.0.0.1:" +
                                         std::to_string(s_server->port()) + "/files/x.zip)"},
      {"https://127.0.0.1:1/x.zip", "error sending request for url (https://127.0.0.1:1/x.zip)"},
      {"http://127.0.0.1:1/x.zip", "builder error for url (http://127.0.0.1:1/x.zip)"},
  };
  // Every failing row must leave the arrival callback uncalled.
  for (const auto& c : cases) {
    int arrivals = 0;
    const auto bytes = download_release(release_at(c.address), {}, [&] { ++arrivals; });
    // An empty error marks the success row: a 2xx without a body is an empty download that still
    // counts as one arrival.
    if (c.error.empty()) {
      ASSERT_TRUE(bytes.ok()) << c.address << ": " << bytes.error();
      EXPECT_TRUE(bytes->empty());
      EXPECT_EQ(arrivals, 1);
      continue;
    }
    ASSERT_FALSE(bytes.ok()) << c.address;
    EXPECT_EQ(bytes.error(), c.error) << c.address;
    EXPECT_EQ(arrivals, 0) << c.address;
  }
}

// The proxy comes from the environment; a proxy that refuses the tunnel is a request that could not be
// sent, not an answer of the server.
TEST_F(ReleaseDownload, GoesThroughTheProxyTheEnvironmentNames) {
  serve("proxied.zip", "PK\x03\x04 through the proxy");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(s_server->proxy_port());
  const test_support::ScopedVariable https_proxy("https_proxy", proxy.c_str());
  const test_support::ScopedVariable no_proxy("no_proxy", nullptr);
  const test_support::ScopedVariable no_proxy_upper("NO_PROXY", nullptr);

  const auto bytes = download_release(release_at(url("/files/proxied.zip")), {}, {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(test_support::read_file(s_server->file("proxied.zip")),
            std::string(bytes->begin(), bytes->end()));

  // Port 1 cannot be reached, so the proxy refuses the tunnel; the error matches the direct case
  // rather than reporting a server status.
  const auto refused = download_release(release_at("https://127.0.0.1:1/x.zip"), {}, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "error sending request for url (https://127.0.0.1:1/x.zip)");

  // One CONNECT per target in the proxy log shows that both requests went through the proxy.
  const std::string log = s_server->proxy_log();
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(s_server->port()) + " "), std::string::npos)
      << log;
  EXPECT_NE(log.find("CONNECT 127.0.0.1:1 "), std::string::npos) << log;
}

}  // namespace
}  // namespace tallowmere

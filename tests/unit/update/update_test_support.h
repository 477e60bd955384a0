#pragma once

// Real peers for the updater's tests: a temporary folder, the minisign tool, ZIP archives made with
// libarchive, and the fixture HTTPS update server.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "update/found_release.h"

namespace tallowmere::test_support {

std::string base64_encode(const std::string& bytes);
std::vector<std::uint8_t> bytes_of(const std::string& text);

// Runs a command through the shell; true when it exits with 0.
bool run_command(const std::string& command);

// A throw-away minisign key pair made by the minisign tool.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& folder);
  // The key file as the "pubkey" setting carries it: base64 of the two-line file.
  std::string pubkey_setting() const;
  // Signs a file; the result is the manifest's "signature": base64 of the four-line signature file.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path m_public;
  std::filesystem::path m_secret;
};

// An in-memory ZIP archive of (path, contents) entries, written as given; a "->" in the path of an
// entry makes it a symbolic link "name->target".
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// The fixture HTTPS server on 127.0.0.1 with its own CA, which SSL_CERT_FILE is pointed at, and a
// proxy beside it that tunnels to 127.0.0.1.
class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::string url(const std::string& path) const;  // path starts with "/"
  int port() const { return m_port; }
  int proxy_port() const { return m_proxy_port; }
  const std::filesystem::path& folder() const { return m_folder.path(); }
  std::filesystem::path file(const std::string& name) const { return m_folder.path() / "files" / name; }
  std::string request_log() const;
  std::string proxy_log() const;  // the request line of each CONNECT

 private:
  TempFolder m_folder;
  int m_pid = -1;
  int m_port = 0;
  int m_proxy_port = 0;
};

// The fixed values of a Windows build packaged as NSIS, version 0.1.6, started with `arguments`.
UpdaterFixedValues windows_fixed_values(std::vector<std::string> arguments = {
                                            "C:/Program Files/tallowmere/tallowmere.exe"});

}  // namespace tallowmere::test_support

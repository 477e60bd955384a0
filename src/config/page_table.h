#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// One built-in file: its path key ("/index.html") and its bytes as one Brotli stream.
struct PageAsset {
  std::string_view key;
  std::span<const std::uint8_t> body;
};

// Script and style hashes for a content security policy; the program sets none, so both stay empty.
struct ContentSecurityHashes {
  std::vector<std::string> every_page;
  std::map<std::string, std::vector<std::string>> per_page;
};

// The compiled-in table of the built-in pages. Read-only once made; lookups may run on any thread.
class PageTable {
 public:
  explicit PageTable(std::vector<PageAsset> entries) : m_entries(std::move(entries)) {}

  // The three pages of ui/, compressed at build time.
  static PageTable built_in();

  // The whole decompressed file for an exact key, or nothing (no such key, or a broken stream).
  std::optional<std::vector<std::uint8_t>> page_for_path(std::string_view key) const;

  std::span<const PageAsset> entries() const { return m_entries; }
  const ContentSecurityHashes& content_security_hashes() const { return m_hashes; }

 private:
  std::vector<PageAsset> m_entries;
  ContentSecurityHashes m_hashes;
};

// Defined by the generated source.
std::vector<PageAsset> compiled_page_assets();

}  // namespace tallowmere

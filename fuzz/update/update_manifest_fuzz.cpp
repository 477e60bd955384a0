// The update server's answer: JSON reading with its depth limit, the manifest rules, the platform choice.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_reader.h"
#include "update/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowmere;
  const auto document = read_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  const auto manifest = read_update_manifest(*document);
  if (!manifest) return 0;
  (void)manifest->version.text();
  (void)choose_platform_entry(*manifest, "windows", "x86_64", "nsis");
  (void)choose_platform_entry(*manifest, "windows", "x86_64", "unknown");
  return 0;
}

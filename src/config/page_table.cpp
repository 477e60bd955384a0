/*
 * Serves the built-in pages from the compiled-in table. A lookup searches the entries in order for
 * an exact key, then decompresses that entry's whole Brotli stream. The work is repeated on every
 * lookup, so no decompressed copy is kept and the table itself is never changed.
 */
#include "config/page_table.h"

#include <brotli/decode.h>

#include <memory>

namespace tallowmere {

namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  // The decoder is held with its destroy function as deleter, so every return frees it.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> plain;
  plain.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  size_t available_in = stream.size();
  // Output is drained 4096 bytes at a time, and each pass appends whatever the decoder wrote to
  // chunk.
  std::uint8_t chunk[4096];
  for (;;) {
    std::uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    const auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                     &next_out, nullptr);
    plain.insert(plain.end(), chunk, next_out);
    // Success returns the bytes gathered so far; NEEDS_MORE_OUTPUT loops again with a fresh chunk.
    if (state == BROTLI_DECODER_RESULT_SUCCESS) return plain;
    // Needing more input means the stream ended early: there is no more.
    if (state != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace

PageTable PageTable::built_in() {
  return PageTable(compiled_page_assets());
}

std::optional<std::vector<std::uint8_t>> PageTable::page_for_path(std::string_view key) const {
  // The first entry with an equal key wins, so a later duplicate key is never reached.
  for (const auto& entry : m_entries) {
    if (entry.key == key) return decompress(entry.body);
  }
  return std::nullopt;
}

}  // namespace tallowmere

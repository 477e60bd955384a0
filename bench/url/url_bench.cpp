// Parses and writes out every input of the Web Platform Tests URL data, with its base where it has one.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/url/url.h"

namespace tallowmere {
namespace {

struct Input {
  std::string text;
  std::optional<Url> base;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> loaded = [] {
    std::vector<Input> result;
    std::ifstream file(TALLOWMERE_SOURCE_DIR "/tests/data/url/urltestdata.json");
    for (const auto& test : nlohmann::json::parse(file)) {
      if (!test.is_object()) continue;
      Input input{test.at("input").get<std::string>(), std::nullopt};
      if (test.contains("base") && test.at("base").is_string()) {
        auto base = parse_url(test.at("base").get<std::string>());
        if (base) input.base = std::move(base.value());
      }
      result.push_back(std::move(input));
    }
    return result;
  }();
  return loaded;
}

void parse_and_serialize(benchmark::State& state, bool ascii_only) {
  std::vector<const Input*> selected;
  for (const auto& input : inputs()) {
    bool ascii = true;
    for (const char c : input.text)
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii_only || ascii) selected.push_back(&input);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Input* input : selected) {
      auto url = parse_url(input->text, input->base ? &*input->base : nullptr);
      if (url) {
        std::string text = url->serialize_without_fragment();
        benchmark::DoNotOptimize(text);
      }
      benchmark::DoNotOptimize(url);
    }
  }
  for (const Input* input : selected)
    bytes += input->text.size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * selected.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_UrlTestData(benchmark::State& state) {
  parse_and_serialize(state, false);
}
void BM_UrlTestDataAsciiInputs(benchmark::State& state) {
  parse_and_serialize(state, true);
}

BENCHMARK(BM_UrlTestData);
BENCHMARK(BM_UrlTestDataAsciiInputs);

}  // namespace
}  // namespace tallowmere

BENCHMARK_MAIN();

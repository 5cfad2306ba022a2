// The conversion of time texts beside the C library's strtod on the same
// texts. strtod reads "&H1C" as 0 and stops there; it is kept in for the
// comparison of cost, not of result.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "updater/time_text.hpp"

namespace {

const std::array<std::string, 6> kTimeTexts = {
    "28.345", "1:02.50", "31.2", "29.87654", "&H1C", "1234567890.123456789012345",
};

void textToNumberOneText(benchmark::State& state) {
  const std::string& text = kTimeTexts[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(pitboard::textToNumber(text));
  }
  state.SetLabel(text);
}

void strtodOneText(benchmark::State& state) {
  const std::string& text = kTimeTexts[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtod(text.c_str(), nullptr));
  }
  state.SetLabel(text);
}

// All six texts in turn, as a record file's times come; counted per conversion.
void textToNumberAllTexts(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& text : kTimeTexts) benchmark::DoNotOptimize(pitboard::textToNumber(text));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTimeTexts.size()));
}

void strtodAllTexts(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& text : kTimeTexts) {
      benchmark::DoNotOptimize(std::strtod(text.c_str(), nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTimeTexts.size()));
}

void textToNumberAndSingle(benchmark::State& state) {
  const std::string& text = kTimeTexts[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(pitboard::roundToSingle(pitboard::textToNumber(text)));
  }
  state.SetLabel(text);
}

}  // namespace

BENCHMARK(textToNumberOneText)->DenseRange(0, static_cast<int>(kTimeTexts.size()) - 1);
BENCHMARK(strtodOneText)->DenseRange(0, static_cast<int>(kTimeTexts.size()) - 1);
BENCHMARK(textToNumberAllTexts);
BENCHMARK(strtodAllTexts);
BENCHMARK(textToNumberAndSingle);

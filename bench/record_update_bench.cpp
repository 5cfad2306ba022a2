// One record update: on the in-memory disk (the update's own work) and on
// the real disk in a temporary folder (with the flushes that make the
// rewrite safe).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fake/fake_file_system.hpp"
#include "platform/files/posix_file_system.hpp"
#include "updater/record_update.hpp"

namespace {

const std::string kRecordFile =
    "FASTN Rosa Dorn\r\nFASTT 28.062\r\nNAME2 Lena Brandt\r\nTIME2 28.180\r\nTRACK ATLANTA\r\n"
    "LAPS  200\r\nDATE  1996-02-23\r\nTIME3 27.930\r\nNAME3 Quinn Grau\r\n";

void recordUpdateInMemory(benchmark::State& state) {
  pitboard::FakeFileSystem files;
  for (auto _ : state) {
    state.PauseTiming();
    files = pitboard::FakeFileSystem();
    files.addFile("records.txt", kRecordFile);
    state.ResumeTiming();
    pitboard::updateRecordFile(files);
  }
}

void recordUpdateOnDisk(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pitboard-bench-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  const auto files = pitboard::makePosixFileSystem(folder.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(folder / "records.txt", std::ios::binary) << kRecordFile;
    state.ResumeTiming();
    pitboard::updateRecordFile(*files);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(recordUpdateInMemory);
BENCHMARK(recordUpdateOnDisk)->Unit(benchmark::kMicrosecond);

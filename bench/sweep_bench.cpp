// The sweep's own cost, in one process, over a real folder: the visits of
// the sixteen track folders as the driver makes them (folder changes and
// record updates, with their break checks), and the whole run with its
// screen (sent nowhere) and its closing tones (on a virtual clock), beside
// the floor (bench/floor.c) doing the same job with the same safe rewrite.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "console/console.hpp"
#include "platform/files/posix_file_system.hpp"
#include "runctl/step_line.hpp"
#include "speaker/fake/manual_clock.hpp"
#include "speaker/speaker.hpp"
#include "updater/record_update.hpp"
#include "updater/track_folders.hpp"
#include "updater/updater_driver.hpp"

extern "C" int floor_sweep(int top);

namespace {

namespace fs = std::filesystem;

class NoOutput final : public pitboard::ConsoleOutput {
 public:
  void write(std::string_view) override {}
};

// Copies of the sample installation, one for each round, used in turn and
// renewed after use. Settled (argument 1), a copy is used again only once
// its files have stood for longer than the 50 ms in which a file counts as
// just changed, whose replacement reads it once more to compare: record
// files as a run meets them, saved by the simulation well before. Unsettled (0),
// every copy is used as soon as it is made, every file just changed.
class Installations {
 public:
  explicit Installations(bool settled) : settled_(settled) {
    std::string pattern = (fs::temp_directory_path() / "pitboard-sweep-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (int copy = 0; copy < Copies; ++copy) renew(copy);
  }
  ~Installations() { fs::remove_all(root_); }

  // The folder of the next copy, once it may be used.
  std::string next() {
    next_ = (next_ + 1) % Copies;
    if (settled_)
      std::this_thread::sleep_until(renewed_[next_] + Settling);
    else
      renew(next_);
    return folder(next_).string();
  }
  // A fresh copy in place of the one just used, to settle while the others
  // are used.
  void renewUsed() {
    if (settled_) renew(next_);
  }

 private:
  static constexpr int Copies = 64;
  static constexpr auto Settling = std::chrono::milliseconds(60);

  fs::path folder(int copy) const { return root_ / std::to_string(copy); }
  void renew(int copy) {
    fs::remove_all(folder(copy));
    fs::copy(PITBOARD_SAMPLE, folder(copy), fs::copy_options::recursive);
    renewed_[copy] = std::chrono::steady_clock::now();
  }

  bool settled_;
  fs::path root_;
  std::array<std::chrono::steady_clock::time_point, Copies> renewed_{};
  int next_ = 0;
};

void sweepOfTheProgram(benchmark::State& state) {
  Installations installations(state.range(0) != 0);
  NoOutput output;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installations.next();
    pitboard::Console console(output, pitboard::ConsoleSettings{});
    // The tones on a test's clock, which moves on at once to the end of
    // each wait, so the finish costs almost nothing.
    pitboard::ManualClock clock;
    pitboard::SpeakerOptions options;
    options.clock = &clock;
    pitboard::Speaker speaker(nullptr, std::move(options));
    state.ResumeTiming();
    const auto files = pitboard::makePosixFileSystem(folder.c_str());
    pitboard::StepLine line;
    pitboard::UpdaterDriver(console, *files, speaker, line).run();
    state.PauseTiming();
    installations.renewUsed();
    state.ResumeTiming();
  }
}

void visitsOfTheProgram(benchmark::State& state) {
  Installations installations(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installations.next();
    state.ResumeTiming();
    const auto files = pitboard::makePosixFileSystem(folder.c_str());
    for (const auto path : pitboard::TrackFolderList) {
      pitboard::changeFolder(*files, path);
      pitboard::updateRecordFile(*files);
      pitboard::changeFolder(*files, "..");
      pitboard::changeFolder(*files, "..");
    }
    state.PauseTiming();
    installations.renewUsed();
    state.ResumeTiming();
  }
}

void sweepOfTheFloor(benchmark::State& state) {
  Installations installations(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installations.next();
    state.ResumeTiming();
    const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (floor_sweep(top) != 0) state.SkipWithError("the floor's sweep failed");
    ::close(top);
    state.PauseTiming();
    installations.renewUsed();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(visitsOfTheProgram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sweepOfTheProgram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sweepOfTheFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

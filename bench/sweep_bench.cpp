// The sweep's own cost, in one process, over a real folder: the visits of
// the sixteen track folders as the driver makes them (folder changes and
// record updates, with their break checks), and the whole run with its
// screen (sent nowhere) and its closing tones (on a virtual clock), beside
// the floor (bench/floor.c) doing the same job with the same safe rewrite.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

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

// A fresh copy of the sample installation for every round.
class Installation {
 public:
  Installation() {
    std::string pattern = (fs::temp_directory_path() / "pitboard-sweep-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Installation() { fs::remove_all(root_); }
  std::string renew() {
    fs::remove_all(root_ / "run");
    fs::copy(PITBOARD_SAMPLE, root_ / "run", fs::copy_options::recursive);
    return (root_ / "run").string();
  }

 private:
  fs::path root_;
};

void sweepOfTheProgram(benchmark::State& state) {
  Installation installation;
  NoOutput output;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installation.renew();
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
  }
}

void visitsOfTheProgram(benchmark::State& state) {
  Installation installation;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installation.renew();
    state.ResumeTiming();
    const auto files = pitboard::makePosixFileSystem(folder.c_str());
    for (const auto path : pitboard::TrackFolderList) {
      pitboard::changeFolder(*files, path);
      pitboard::updateRecordFile(*files);
      pitboard::changeFolder(*files, "..");
      pitboard::changeFolder(*files, "..");
    }
  }
}

void sweepOfTheFloor(benchmark::State& state) {
  Installation installation;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = installation.renew();
    state.ResumeTiming();
    const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (floor_sweep(top) != 0) state.SkipWithError("the floor's sweep failed");
    ::close(top);
  }
}

}  // namespace

BENCHMARK(visitsOfTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sweepOfTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sweepOfTheFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

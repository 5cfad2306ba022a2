// The break and the stop signals in whole runs on the in-memory platform.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "app/run_control.hpp"
#include "runctl/break_check.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

using Operation = FakeFileSystem::Operation;
namespace requests = break_requests;

// Break requests live outside the run object, so the fixture clears them around each test; a
// request left pending would end the next run early.
class BreakRun : public ::testing::Test {
 protected:
  void SetUp() override { requests::reset(); }
  void TearDown() override { requests::reset(); }

  // Replaces the run before it, so a loop of cases gets a fresh file system and output each time.
  void start(bool person, bool redirected) { run = std::make_unique<WholeRun>(person, redirected); }
  RunResult go() { return runPitboard({*run->console, run->files, *run->speaker, run->keyboard}); }

  // Every record file is either as it was or wholly rewritten; nothing else
  // is left in a track folder.
  void expectNothingPartWritten() {
    // A leftover side file fails the entries check, which wants records.txt alone in each folder.
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position) {
      const auto contents = run->files.contents(recordPath(position));
      EXPECT_TRUE(contents == recordFile() || contents == updatedRecordFile())
          << recordPath(position);
      EXPECT_EQ(run->files.entries(trackFolder(position)), std::vector<std::string>{"records.txt"})
          << trackFolder(position);
    }
    EXPECT_EQ(run->files.openFiles(), 0);
  }

  std::unique_ptr<WholeRun> run;
};

TEST_F(BreakRun, BreakDuringEachKindOfStepEndsAtTheNextStep) {
  struct Case {
    const char* name;
    Operation during;
    // How many operations of that kind go by before the callback fires: a read with skip 2 is the
    // third one.
    int skip;
    int rewritten;
  };
  // A break lets the current step finish but not the next. At the fifth open, four files are
  // committed and the fifth is dropped, so 4; during the first commit, that commit still
  // completes, so 1.
  const Case cases[] = {
      {"folder change", Operation::ChangeFolder, 0, 0},
      {"third folder's read", Operation::Read, 2, 2},
      {"open for the rewrite", Operation::OpenForRewrite, 0, 0},
      {"fifth rewrite's open", Operation::OpenForRewrite, 4, 4},
      {"commit of the rewrite", Operation::Commit, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so the request of the case before must be cleared here.
    requests::reset();
    start(false, true);
    run->files.callDuring(
        c.during, [] { requests::request(requests::Break); }, c.skip);
    const RunResult result = go();
    EXPECT_EQ(result.endSignal, SIGINT);
    EXPECT_EQ(run->output.all(), ExpectedBanner + "*Break*");
    EXPECT_EQ(run->updatedCount(), c.rewritten);
    expectNothingPartWritten();
  }
}

TEST_F(BreakRun, BreakInTheToneWaitSilencesTheTones) {
  start(false, true);
  int toneWaits = 0;
  run->whileWaitingForATone = [&toneWaits] {
    // By the third tone wait the updates are over, hence 16 rewritten files despite the break.
    if (++toneWaits == 3) requests::request(requests::Break);
  };
  const RunResult result = go();
  EXPECT_EQ(result.endSignal, SIGINT);
  EXPECT_EQ(run->output.all(), ExpectedBanner + "\r\nAll Done!\r\n*Break*");
  EXPECT_EQ(run->updatedCount(), 16);
  EXPECT_EQ(run->sound->stops, 1) << "the end of the run stops the sound output";
}

TEST_F(BreakRun, StopSignalEndsTheRunWithThatSignal) {
  start(false, true);
  run->files.callDuring(
      Operation::ChangeFolder, [] { requestStopFromSignal(SIGTERM); }, 7);
  const RunResult result = go();
  EXPECT_EQ(result.endSignal, SIGTERM);
  EXPECT_TRUE(run->output.all().ends_with("*Break*"));
  expectNothingPartWritten();
}

TEST_F(BreakRun, OnTheTerminalBreakStandsBelowTheLastLineThenThePrompt) {
  start(true, false);
  run->files.callDuring(Operation::ChangeFolder, [] { requests::request(requests::Break); });
  go();
  EXPECT_EQ(run->row(8), "*Break*");
  EXPECT_EQ(run->row(9), "Hit any key to return to system");
  EXPECT_EQ(run->console->cursorRow(), 10);
  EXPECT_GE(run->keyboard.discards, 2);  // the break's, then the key wait's
  EXPECT_EQ(run->keyboard.stops, 1);
}

TEST_F(BreakRun, PausedRunGoesOnAfterTheNextKey) {
  start(true, true);
  std::thread typist;
  // The run's own thread is held during the pause, so a second thread has to type the releasing
  // key. It waits for the paused flag, because Ctrl+C typed before the pause would count as a
  // break.
  run->files.callDuring(Operation::ChangeFolder, [this, &typist] {
    run->keyboard.type("\x13");
    typist = std::thread([this] {
      while (!requests::paused.load()) std::this_thread::yield();
      run->keyboard.type("\x03");  // while paused, only ends the pause
    });
  });
  const RunResult result = go();
  // A std::thread destroyed while still joinable terminates the program, so the join must come
  // before the end of the test.
  typist.join();
  EXPECT_EQ(result.endSignal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(run->updatedCount(), 16);
}

}  // namespace
}  // namespace pitboard

/*
 * Tests breaks, pauses and stop signals from the key byte up to the end of a whole run. A key or
 * signal leaves a request in the process-wide break_requests flags, and the run acts on it at its
 * next breakCheck, which throws BreakTaken or holds while paused. The first tests drive
 * KeyboardWatch and breakCheck alone; BreakRun then runs the sweep on fake files, keyboard,
 * console and sound. The flags outlive a test, so the fixture clears them around each one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "platform/fake/fake_file_system.hpp"
#include "platform/fake/fake_keyboard.hpp"
#include "platform/fake/recording_console_output.hpp"
#include "platform/fake/virtual_sound_device.hpp"
#include "runctl/break_check.hpp"
#include "runctl/keyboard_watch.hpp"
#include "runctl/run_control.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {
namespace {

using Operation = FakeFileSystem::Operation;
namespace requests = break_requests;

const std::string Banner =
    "         `Pitboard'\r\n Vorsel Track Record UpDater\r\n         Version 2.0\r\n"
    " Keeps the fastest lap on top\r\n Free to share in any league\r\n\r\n"
    "Please wait while track records are being updated...\r\n";

// Cy's 29 in third place beats Ann's 30 at the top, so the sweep has to rewrite the file;
// NewRecords differs only in its first two lines, now Cy and 29.
const std::string OldRecords = "FASTN Ann\r\nFASTT 30\r\nNAME2 Bob\r\nTIME2 31\r\n5\r\n6\r\n7\r\nTIME3 29\r\nNAME3 Cy\r\n";
const std::string NewRecords = "FASTN Cy\r\nFASTT 29\r\nNAME2 Bob\r\nTIME2 31\r\n5\r\n6\r\n7\r\nTIME3 29\r\nNAME3 Cy\r\n";

// Only the first backslash is turned, so each listed folder must hold one: without it find gives
// npos and the index falls outside the string.
std::string recordPath(std::size_t position) {
  std::string folder(TrackFolderList[position]);
  folder[folder.find('\\')] = '/';
  return folder + "/records.txt";
}

class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { requests::reset(); }
  void TearDown() override { requests::reset(); }
};

struct WatchCase {
  const char* name;
  bool paused;
  std::string input;
  std::uint8_t pending;
};

class KeyboardWatchTable : public BreakTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(KeyboardWatchTable, NotesOnlyRequests) {
  const auto& c = GetParam();
  requests::paused.store(c.paused);
  KeyboardWatch watch;
  watch.onInput(std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
  EXPECT_EQ(requests::pending.load(), c.pending);
  EXPECT_EQ(requests::paused.load(), c.paused);
}

// While paused, the first byte that is not the pause key asks for Pause and the rest is dropped,
// so 0x03 gives Pause and not Break. When not paused, a and b match nothing and only the 0x03
// after them leaves a request.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardWatchTable,
    ::testing::Values(WatchCase{"BreakKey", false, "\x03", requests::Break},
                      WatchCase{"PauseKey", false, "\x13", requests::Pause},
                      WatchCase{"OtherKeyPassedOn", false, "x", 0},
                      WatchCase{"BreakKeyAmongOthers", false, "ab\x03", requests::Break},
                      WatchCase{"BreakKeyWhilePausedOnlyEndsThePause", true, "\x03", requests::Pause},
                      WatchCase{"OtherKeyWhilePausedEndsThePause", true, "x", requests::Pause},
                      WatchCase{"FunctionKeyWhilePausedIsOneKey", true, "\x1b[A", requests::Pause},
                      WatchCase{"PauseKeyWhilePausedTaken", true, "\x13", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakTest, KeyWaitEndsOnlyOnAKeyTypedDuringIt) {
  KeyboardWatch watch;
  const std::uint8_t before = 'a', breakKey = 0x03, pauseKey = 0x13, key = 'k';
  watch.onInput(std::span(&before, 1));
  // The key typed above came while no wait was on, so it was not noted; beginKeyWait also clears
  // the mark before keys start to count.
  watch.beginKeyWait();
  EXPECT_FALSE(watch.keyPressed());
  watch.onInput(std::span(&breakKey, 1));
  watch.onInput(std::span(&pauseKey, 1));
  EXPECT_FALSE(watch.keyPressed());
  watch.onInput(std::span(&key, 1));
  EXPECT_TRUE(watch.keyPressed());
}

TEST_F(BreakTest, CheckReturnsWithNothingWaitingAndThrowsForTheBreak) {
  EXPECT_NO_THROW(breakCheck());
  requests::request(requests::Break);
  EXPECT_THROW(breakCheck(), BreakTaken);
  EXPECT_NO_THROW(breakCheck());
}

TEST_F(BreakTest, PauseHoldsTheCheckUntilTheNextRequest) {
  requests::request(requests::Pause);
  // The second request must come while the check is holding, so the typist first waits for paused,
  // which the check sets on the test's own thread.
  std::thread typist([] {
    while (!requests::paused.load()) std::this_thread::yield();
    requests::request(requests::Pause);
  });
  breakCheck();
  typist.join();
  EXPECT_FALSE(requests::paused.load());
}

TEST_F(BreakTest, BreakWhilePausedIsTaken) {
  requests::request(requests::Pause);
  std::thread typist([] {
    while (!requests::paused.load()) std::this_thread::yield();
    requests::requestStop(SIGTERM);
  });
  // The throw is caught here, so the join below is still reached; destroying a thread not yet
  // joined would end the program.
  EXPECT_THROW(breakCheck(), BreakTaken);
  typist.join();
  EXPECT_FALSE(requests::paused.load());
}

// A whole run on the in-memory platform.
class BreakRun : public BreakTest {
 protected:
  void start(bool person, bool redirected) {
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position)
      files.addFile(recordPath(position), OldRecords);
    keyboard = std::make_unique<FakeKeyboard>(person);
    ConsoleSettings settings;
    settings.redirected = redirected;
    console = std::make_unique<Console>(output, settings);
    auto stepping = std::make_unique<VirtualSoundDevice>();
    device = stepping.get();
    speaker = std::make_unique<Speaker>(std::move(stepping), [this] {
      device->advance();
      // Counted before the compare, so the first wait is 1 and the default of -1 is not met. The
      // check right after throws out of the same wait that asked.
      if (++toneWaits == breakAtToneWait) requests::request(requests::Break);
      breakCheck();
    });
  }
  RunResult go() { return runPitboard({*console, files, *speaker, *keyboard}); }

  // Every record file is either as it was or wholly rewritten; nothing else
  // is left in a track folder.
  void expectNothingPartWritten() {
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position) {
      const auto contents = files.contents(recordPath(position));
      EXPECT_TRUE(contents == OldRecords || contents == NewRecords) << recordPath(position);
      std::string folder(TrackFolderList[position]);
      folder[folder.find('\\')] = '/';
      EXPECT_EQ(files.entries(folder), std::vector<std::string>{"records.txt"}) << folder;
    }
    EXPECT_EQ(files.openFiles(), 0);
  }

  int rewrittenCount() {
    int count = 0;
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position)
      count += files.contents(recordPath(position)) == NewRecords;
    return count;
  }

  FakeFileSystem files;
  std::unique_ptr<FakeKeyboard> keyboard;
  RecordingConsoleOutput output;
  std::unique_ptr<Console> console;
  VirtualSoundDevice* device = nullptr;
  std::unique_ptr<Speaker> speaker;
  int toneWaits = 0;
  int breakAtToneWait = -1;
};

TEST_F(BreakRun, BreakDuringEachKindOfStepEndsAtTheNextStep) {
  struct Case {
    const char* name;
    Operation during;
    int skip;
    int rewritten;
  };
  // The skip lets that many such operations pass before the request. Two reads passed means two
  // folders finished, so 2 are rewritten; a break during the first open leaves 0, but one during
  // the first commit leaves 1, as that commit still completes.
  const Case cases[] = {
      {"folder change", Operation::ChangeFolder, 0, 0},
      {"third folder's read", Operation::Read, 2, 2},
      {"open for the rewrite", Operation::OpenForRewrite, 0, 0},
      {"fifth rewrite's open", Operation::OpenForRewrite, 4, 4},
      {"commit of the rewrite", Operation::Commit, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture clears the flags once per test, not per case, so each round does it again and
    // starts from fresh files.
    requests::reset();
    files = FakeFileSystem();
    start(false, true);
    files.callDuring(c.during, [] { requests::request(requests::Break); }, c.skip);
    const RunResult result = go();
    EXPECT_EQ(result.endSignal, SIGINT);
    EXPECT_EQ(output.all(), Banner + "*Break*");
    EXPECT_EQ(rewrittenCount(), c.rewritten);
    expectNothingPartWritten();
    output.writes.clear();
  }
}

TEST_F(BreakRun, BreakInTheToneWaitSilencesTheTones) {
  start(false, true);
  // The tones follow the sweep, so all 16 files are rewritten and the closing line is out before
  // the third wait breaks.
  breakAtToneWait = 3;
  const RunResult result = go();
  EXPECT_EQ(result.endSignal, SIGINT);
  EXPECT_EQ(output.all(), Banner + "\r\nAll Done!\r\n*Break*");
  EXPECT_EQ(rewrittenCount(), 16);
  EXPECT_TRUE(device->finishes() > 0);
}

TEST_F(BreakRun, StopSignalEndsTheRunWithThatSignal) {
  start(false, true);
  // Seven folder changes pass and the signal comes during the eighth; the result must carry
  // SIGTERM, where a break request gives SIGINT.
  files.callDuring(Operation::ChangeFolder, [] { requestStopFromSignal(SIGTERM); }, 7);
  const RunResult result = go();
  EXPECT_EQ(result.endSignal, SIGTERM);
  EXPECT_TRUE(output.all().ends_with("*Break*"));
  expectNothingPartWritten();
}

TEST_F(BreakRun, OnTheTerminalBreakStandsBelowTheLastLineThenThePrompt) {
  start(true, false);
  files.callDuring(Operation::ChangeFolder, [] { requests::request(requests::Break); });
  go();
  // Joins the 80 cells of a row and drops trailing blanks; on a blank row npos + 1 wraps to 0,
  // which gives an empty text.
  auto row = [&](int number) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(console->cell(number, column).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  // The banner ends seven lines, so the break stands on row 8, the prompt on row 9 and the cursor,
  // after the prompt's own line end, on row 10.
  EXPECT_EQ(row(8), "*Break*");
  EXPECT_EQ(row(9), "Hit any key to return to system");
  EXPECT_EQ(console->cursorRow(), 10);
  EXPECT_GE(keyboard->discards, 2);  // the break's, then the key wait's
  EXPECT_EQ(keyboard->stops, 1);
}

TEST_F(BreakRun, PausedRunGoesOnAfterTheNextKey) {
  start(true, true);
  std::thread typist;
  files.callDuring(Operation::ChangeFolder, [this, &typist] {
    keyboard->type("\x13");
    // The callback runs on the run's own thread, the one that will hold, so the key that ends the
    // pause has to come from another.
    typist = std::thread([this] {
      while (!requests::paused.load()) std::this_thread::yield();
      keyboard->type("\x03");  // while paused, only ends the pause
    });
  });
  const RunResult result = go();
  typist.join();
  EXPECT_EQ(result.endSignal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(rewrittenCount(), 16);
}

}  // namespace
}  // namespace pitboard

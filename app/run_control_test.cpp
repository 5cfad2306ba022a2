/*
 * Runs the whole program on the in-memory platform and checks what a user and a calling script
 * would see: the exit status, the screen or redirected output, the key waits and the plain
 * messages. ProgramRun adds to WholeRun the options and the message stream that runPitboard needs.
 * A test sets the files, the flags and any fault first, calls go() once, then looks at what the
 * fakes recorded. The last test checks the wording of the reports directly, without a run.
 */
#include "app/run_control.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "app/failure_report.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

// One run of the whole program on the in-memory platform.
struct ProgramRun : WholeRun {
  using WholeRun::WholeRun;
  // The options and the window flag are read at this call, so set them before it. Only the exit
  // status is handed back; the rest of the RunResult is dropped.
  int go() {
    RunParts parts{*console, files, *speaker, keyboard, windowClosesAtEnd};
    // An empty text after a run without failures makes endRun write no messages.
    parts.messagesOf = [](const RunResult& met) {
      return met.failures.empty() ? std::string() : "pitboard: plain lines\n";
    };
    // In a window of its own the second key prompt comes through here as well, so `messages` can
    // hold more than the plain lines.
    parts.writeMessages = [this](std::string_view text) { messages += text; };
    return runPitboard(parts, options).exitStatus;
  }
  bool windowClosesAtEnd = false;
  RunOptions options;
  // What went to the plain messages' stream.
  std::string messages;
};

// The address is matched by its form only, since it depends on the place in the source that
// failed. `text` goes into the pattern unescaped and must hold no characters special to a regular
// expression.
std::string reportPattern(const std::string& text, int line) {
  return "\r\n" + text + " in line " + std::to_string(line) +
         " of module PITBOARD at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

TEST(RunControl, NormalEndWritesNineLinesAndNoPrompt) {
  ProgramRun run(true);
  EXPECT_EQ(run.go(), 0);
  EXPECT_EQ(run.output.all(), ExpectedBanner + "\r\nAll Done!\r\n");
  // Every key wait discards typed-ahead input once, so in these runs `discards` counts the waits.
  EXPECT_EQ(run.keyboard.discards, 0);
  EXPECT_EQ(run.sound->stops, 1) << "the end of the run stops the sound output";
}

TEST(RunControl, FailureReportsAndReturnsItsNumber) {
  // A null or empty entry leaves that step out. `faultFile` is a time to put into atlanta's file:
  // 1E39 is beyond the largest single, about 3.4E38, and so overflows.
  const struct {
    const char* name;
    const char* removed;
    const char* file;       // record file of atlanta replaced by this
    const char* faultFile;  // "": no fault
    std::string text;
    int line;
    int status;
  } cases[] = {
      {"fifth missing", "tracks/dover", nullptr, "", "Path not found", 5, 76},
      {"no record file", "tracks/atlanta/records.txt", nullptr, "", "File not found", 20, 53},
      {"eight lines", nullptr, "FASTN A\r\nFASTT 1\r\nN\r\nT\r\n5\r\n6\r\n7\r\nT\r\n", "",
       "Input past end of file", 20, 62},
      {"time too large", nullptr, nullptr, "1E39", "Overflow", 20, 6},
  };
  for (const auto& c : cases) {
    ProgramRun run(false);
    if (c.removed) run.files.remove(c.removed);
    if (c.file) run.files.addFile("tracks/atlanta/records.txt", c.file);
    if (*c.faultFile) run.files.addFile("tracks/atlanta/records.txt", recordFile(c.faultFile));
    const auto before = run.files.contents("tracks/atlanta/records.txt");
    EXPECT_EQ(run.go(), c.status) << c.name;
    // regex_match must cover the whole output, so nothing may stand before the banner or after the
    // report. The banner is literal text: each of its special characters gets a backslash in
    // front, so "*" becomes "\*".
    EXPECT_TRUE(std::regex_match(
        run.output.all(),
        std::regex(std::regex_replace(ExpectedBanner, std::regex(R"([.*`'])"), R"(\$&)") +
                   reportPattern(c.text, c.line))))
        << c.name << ": " << run.output.all();
    // These failures happen at atlanta's own record file, which must keep its old contents. In the
    // dover case the run has passed atlanta before it fails.
    if (c.line == 20) {
      EXPECT_EQ(run.files.contents("tracks/atlanta/records.txt"), before) << c.name;
    }
  }
}

TEST(RunControl, DriveNotReadyWhileOpeningARecordFile) {
  ProgramRun run(false);
  run.files.injectFault(FakeFileSystem::Operation::OpenForUpdate, FileError::NotReady);
  EXPECT_EQ(run.go(), 71);
  // regex_search passes over the banner, and the $ makes the report the last thing written.
  EXPECT_TRUE(
      std::regex_search(run.output.all(), std::regex(reportPattern("Disk not ready", 20) + "$")));
}

TEST(RunControl, KeyWaitOnlyWhereAPersonSitsAtTheTerminal) {
  const struct {
    bool person, redirected;
    int keys;
  } cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}};
  // A wait needs both a person at the keyboard and a screen that is not redirected; each of the
  // last two cases takes one of them away.
  for (const auto& c : cases) {
    ProgramRun run(c.person, c.redirected);
    run.files.remove("tracks/dover");
    EXPECT_EQ(run.go(), 76);
    EXPECT_EQ(run.keyboard.discards, c.keys);
    if (c.redirected) {
      EXPECT_EQ(run.output.all().find("Hit any key"), std::string::npos);
    }
  }
}

TEST(RunControl, PromptStandsOneEmptyRowBelowTheReport) {
  ProgramRun run(true, false);
  run.files.remove("tracks/dover");
  ASSERT_EQ(run.go(), 76);
  EXPECT_EQ(run.row(8), "");
  // The 51 characters stop before the address, which is not fixed.
  EXPECT_EQ(run.row(9).substr(0, 51), "Path not found in line 5 of module PITBOARD at addr");
  EXPECT_EQ(run.row(10), "");
  EXPECT_EQ(run.row(11), "Hit any key to return to system");
  // The report's line end leaves the cursor on row 10, keyWait's first line break moves it to 11
  // for the prompt, and its last one to 12.
  EXPECT_EQ(run.console->cursorRow(), 12);
  EXPECT_EQ(run.console->cursorColumn(), 1);
  // The report takes the colours the screen has there (light grey since the
  // clearing), not the banner's last colour.
  EXPECT_EQ(run.console->cell(9, 1).foreground, 7);
}

TEST(RunControl, WindowThatClosesWithTheProgramWaitsForAKeyAfterSuccessToo) {
  const struct {
    const char* name;
    bool person, redirected, closes;
    bool waits;
  } cases[] = {
      {"own window", true, false, true, true},
      {"window of a shell", true, false, false, false},
      {"nobody at the keyboard", false, false, true, false},
      {"output redirected", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(c.person, c.redirected);
    run.windowClosesAtEnd = c.closes;
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.updatedCount(), 16);
    // After success the wait also needs a window that closes with the program; after a failure it
    // would come without that.
    EXPECT_EQ(run.keyboard.discards, c.waits ? 1 : 0);
    if (c.redirected) {
      EXPECT_EQ(run.output.all(), ExpectedBanner + "\r\nAll Done!\r\n");
      // Redirected output is compared as a whole above, so the screen rows are not looked at.
      continue;
    }
    EXPECT_EQ(run.row(9), "All Done!");
    EXPECT_EQ(run.row(10), "");
    EXPECT_EQ(run.row(11), c.waits ? "Press any key to close this window" : "");
    EXPECT_EQ(run.console->cursorRow(), c.waits ? 12 : 10);
  }
}

// After the failure's key wait the plain messages follow; in a window of
// its own a second wait keeps them readable until a key.
TEST(RunControl, OwnWindowAfterAFailureWaitsAgainAfterThePlainMessages) {
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "a window of its own" : "a terminal");
    ProgramRun run(true, false);
    run.windowClosesAtEnd = closes;
    run.files.remove("tracks/dover");
    EXPECT_EQ(run.go(), 76);
    // The first wait follows the report on the screen, the second the plain messages.
    EXPECT_EQ(run.keyboard.discards, closes ? 2 : 1);
    EXPECT_EQ(run.row(11), "Hit any key to return to system");
    EXPECT_EQ(run.row(12), "");
    // The second prompt goes to the messages' stream, as the screen has been finished by then; row
    // 12 above stays empty for the same reason.
    EXPECT_EQ(run.messages,
              closes ? "pitboard: plain lines\n\r\nPress any key to close this window\r\n"
                     : "pitboard: plain lines\n");
    // endRun stops the keyboard either before the messages or after the second wait, but not at
    // both places.
    EXPECT_EQ(run.keyboard.stops, 1);
  }
}

// --no-wait: no key wait and no prompt however the run ends, with the
// report and the finish on the screen as without it.
TEST(RunControl, NoWaitNeverWaitsForAKey) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "after a failure" : "after success");
    ProgramRun run(true, false);
    // The setting that would otherwise ask for most waits, two after a failure, so that noWait has
    // to override both.
    run.windowClosesAtEnd = true;
    run.options.noWait = true;
    if (fails) run.files.remove("tracks/dover");
    EXPECT_EQ(run.go(), fails ? 76 : 0);
    EXPECT_EQ(run.keyboard.discards, 0);
    EXPECT_EQ(run.row(9).substr(0, 14), fails ? "Path not found" : "All Done!");
    for (int row = 10; row <= 25; ++row) EXPECT_EQ(run.row(row), "") << row;
  }
}

TEST(FailureReport, NumbersWithoutTextAndOpeningSteps) {
  // 99 has no message text of its own, so the report falls back to "Unprintable error".
  const RunFailure unknown(99, FailingPoint("updater/x.cpp", 0x42));
  EXPECT_EQ(failureReport(unknown, 20),
            "\r\nUnprintable error in line 20 of module PITBOARD at address " +
                unknown.point().address() + "\r\n");
  // Without a current step the words "No line number" take the number's place, and "in module"
  // follows instead of "of module".
  EXPECT_EQ(failureReport(RunFailure(76, FailingPoint("a.cpp", 1)), std::nullopt).substr(0, 58),
            "\r\nPath not found in line No line number in module PITBOARD");
  // The second half of the address is the source line in four hexadecimal digits, here 0042.
  EXPECT_TRUE(std::regex_match(unknown.point().address(), std::regex("[0-9A-F]{4}:0042")));
  // Neither the folder of the build nor the kind of slash may change the address, so that reports
  // from different builds can be compared.
  EXPECT_EQ(FailingPoint("/build/one/updater/x.cpp", 7).address(),
            FailingPoint("updater\\x.cpp", 7).address());
  EXPECT_EQ(startFailureReport("Out of memory"), "\r\nOut of memory\r\n");
}

}  // namespace
}  // namespace pitboard

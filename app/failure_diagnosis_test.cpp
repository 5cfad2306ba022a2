/*
 * Checks the text a user reads on standard error after a failed or stopped run. Many of the tests
 * damage an in-memory installation, run the updater on it and turn the returned failures and stop
 * into text; others build a failure note, a step subject or a style by hand and call the message
 * functions directly. The damage and any planned fault or callback must be in place before the run
 * starts, since the run meets them as it goes through the tracks. The same result can then be put
 * into words several times, because width, system and mode enter only when the text is made. Tests
 * that ask for a stop leave a request behind them and must clear it before they end.
 */
#include "app/failure_diagnosis.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "app/command_line.hpp"
#include "app/run_control.hpp"
#include "updater/testing/disk_damage.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

// Positions here count from 1: 1 is atlanta, 2 bristol, 5 dover, 16 wilkes. The index given to
// recordPath in the run tests counts from 0, so dover is recordFile(5) here and recordPath(4)
// there. A folder typed with its separator at the end, such as "/games/racing/" or "D:\", must not
// get a second one when "tracks" is joined to it.
TEST(ShownPaths, JoinTheFolderAsGivenWithTheSystemsSeparator) {
  EXPECT_EQ(ShownPaths("", '/').recordFile(5), "tracks/dover/records.txt");
  EXPECT_EQ(ShownPaths("", '/').installation(), "the current folder");
  EXPECT_EQ(ShownPaths("My Games/Racing", '/').trackFolder(1), "My Games/Racing/tracks/atlanta");
  EXPECT_EQ(ShownPaths("/games/racing/", '/').tracksFolder(), "/games/racing/tracks");
  EXPECT_EQ(ShownPaths("C:\\Games\\Racing", '\\').sideFile(16),
            "C:\\Games\\Racing\\tracks\\wilkes\\records.$$$");
  EXPECT_EQ(ShownPaths("D:\\", '\\').trackFolder(2), "D:\\tracks\\bristol");
  EXPECT_EQ(ShownPaths("D:", '\\').installation(), "D:");
}

// A whole run on the in-memory disk, and the plain lines its failures give.
struct Diagnosed : WholeRun {
  Diagnosed() : WholeRun(false, true) {}
  // Runs the updater once over the fixture's own disk, console, speaker and keyboard. The disk
  // keeps what the run did to it, so a test can look at the files afterwards.
  RunResult go(bool keepGoing = false) {
    return runPitboard({*console, files, *speaker, keyboard}, RunOptions{keepGoing});
  }
  // Wide enough by default that each message stays on its two lines.
  static std::string text(const RunResult& result, MessageStyle style = wide()) {
    // Puts the text together from the failures first and then the stop, if there was one. A run
    // that ended well adds nothing and gives an empty string.
    std::string all;
    // The folder is for show only: the in-memory disk is addressed by paths such as
    // "tracks/dover/records.txt", and the messages put "/games/racing" before them. The separator
    // follows the style, so a Windows style changes the paths as well as the advice.
    const ShownPaths paths("/games/racing", style.windows ? '\\' : '/');
    all += diagnoseAll(result.failures, paths, style);
    // The last argument tells the stop's hint whether failures were listed above it; without it
    // the hint would count those tracks among the updated ones.
    if (result.stoppedAt)
      all += diagnoseStop(*result.stoppedAt, paths, style, !result.failures.empty());
    return all;
  }
  // The tests search for long phrases and compare whole lines. At 80 columns a break would put a
  // line feed and an indent inside such a phrase, and the search would miss it.
  static MessageStyle wide() {
    MessageStyle style;
    style.width = 1000;
    return style;
  }
};

// One kind of damage and what must come of it. The first line is compared whole, so a change of
// wording there has to be made here too; of the hint only a telling part is looked for.
struct DiagnosisCase {
  const char* name;
  // Called with the disk before the run starts. It either changes files at once or plans a fault
  // for an operation that the run will reach later.
  DiskDamage damage;
  int status;
  const char* firstLine;  // the whole first line
  const char* hintMentions;
};

// GoogleTest finds this overload by its argument's type and uses it to print the parameter;
// without it a failed case would be shown as the raw bytes of the struct.
void PrintTo(const DiagnosisCase& c, std::ostream* out) { *out << c.name; }

// Only the TEST_P below uses this fixture. The plain TESTs share its name but not its parameter;
// the instantiated cases run under the name Failures/FailureDiagnosis, which matters when tests
// are filtered by name.
class FailureDiagnosis : public testing::TestWithParam<DiagnosisCase> {};

// Takes one damaged installation through a run without --keep-going, which ends at the first
// failure, and checks the exit status, the first line and the hint in turn.
TEST_P(FailureDiagnosis, NamesThePathAndWhatToDo) {
  const DiagnosisCase& c = GetParam();
  Diagnosed run;
  c.damage(run.files);
  const RunResult result = run.go();
  EXPECT_EQ(result.exitStatus, c.status);
  // The checks below take the text for the message of a single failure, so any other count ends
  // the test here.
  ASSERT_EQ(result.failures.size(), 1u);
  const std::string text = Diagnosed::text(result);
  const auto end = text.find('\n');
  EXPECT_EQ(text.substr(0, end), c.firstLine);
  const std::string hint = text.substr(end + 1);
  // A search from the right that may start no later than 0 can match only at the beginning, so a
  // result of 0 means that the text starts with "hint: ".
  EXPECT_EQ(hint.rfind("hint: ", 0), 0u) << text;
  EXPECT_NE(hint.find(c.hintMentions), std::string::npos) << text;
  // The first line feed is also the last character: the hint is one line, and nothing follows it.
  EXPECT_EQ(hint.find('\n'), hint.size() - 1) << text;
}

// Has namespace scope so that the damage lambdas can use it without capturing it. The damage done
// to this file leaves the four tracks before dover whole, so those cases also show that the
// message names the track that failed and not the first one.
const std::string Dover = "tracks/dover/records.txt";

using Op = FakeFileSystem::Operation;

// Cases that damage a named file expect that file's track in the message. Those made with
// failing() plan an error for a kind of operation and expect atlanta, the first track to reach it.
// Several cases differ in one respect only, to pin down what selects the wording: the same refused
// OpenForRewrite gives different advice for the user's own folder and for another user's. The
// names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureDiagnosis,
    testing::Values(
        DiagnosisCase{"no_tracks_folder", [](FakeFileSystem& f) { f.remove("tracks"); }, 76,
                      "pitboard: /games/racing/tracks: no such folder",
                      "is /games/racing the simulation's"},
        DiagnosisCase{"a_track_folder_missing", [](FakeFileSystem& f) { f.remove("tracks/dover"); },
                      76, "pitboard: /games/racing/tracks/dover: no such track folder",
                      "--keep-going"},
        DiagnosisCase{"a_record_file_missing", [](FakeFileSystem& f) { f.remove(Dover); }, 53,
                      "pitboard: /games/racing/tracks/dover/records.txt: no such file",
                      "copy of tracks/"},
        DiagnosisCase{"too_short",
                      [](FakeFileSystem& f) { f.addFile(Dover, "FASTN A\r\nFASTT 1\r\nN\r\n"); },
                      62,
                      "pitboard: /games/racing/tracks/dover/records.txt: has only 3 lines; a "
                      "record file has nine",
                      "--list"},
        DiagnosisCase{"short_and_changed_a_moment_ago",
                      [](FakeFileSystem& f) {
                        // The same three lines as in "too_short", which ends with status 62. Here
                        // the recent change decides: the short file is taken for one still being
                        // written, and the status is 70.
                        f.addFile(Dover, "FASTN A\r\nFASTT 1\r\nN\r\n");
                        f.changeLately(Dover);
                      },
                      70,
                      "pitboard: /games/racing/tracks/dover/records.txt: another program is "
                      "writing the file at this moment",
                      "once the simulation has saved"},
        DiagnosisCase{"empty", [](FakeFileSystem& f) { f.addFile(Dover, ""); }, 62,
                      "pitboard: /games/racing/tracks/dover/records.txt: the file is empty",
                      "copy"},
        DiagnosisCase{"a_device_that_gives_nothing",
                      [](FakeFileSystem& f) {
                        f.addFile(Dover, "");
                        // The contents are those of the "empty" case and the status is 62 in both;
                        // this call alone turns "the file is empty" into the message about a pipe
                        // or a device.
                        f.makeEndless(Dover);
                      },
                      62,
                      "pitboard: /games/racing/tracks/dover/records.txt: not a regular file: a "
                      "named pipe or a device, which gave nothing; a record file has nine",
                      "record file itself"},
        DiagnosisCase{"a_pipe_that_gives_one_line",
                      [](FakeFileSystem& f) {
                        // A single line, so that the message has to say "1 line" and not "1
                        // lines".
                        f.addFile(Dover, "FASTN A\r\n");
                        f.makeEndless(Dover);
                      },
                      62,
                      "pitboard: /games/racing/tracks/dover/records.txt: not a regular file: a "
                      "named pipe or a device, which gave only 1 line; a record file has nine",
                      "record file itself"},
        DiagnosisCase{"a_device_of_endless_bytes",
                      [](FakeFileSystem& f) {
                        f.addFile(Dover, std::string(40000, 'x'));
                        f.makeEndless(Dover);
                      },
                      5,
                      "pitboard: /games/racing/tracks/dover/records.txt: not a regular file: a "
                      "named pipe or a device, whose line 1 is longer than 32,766 characters",
                      "record file itself"},
        DiagnosisCase{"lf_line_ends",
                      [](FakeFileSystem& f) { f.addFile(Dover, withLineFeedsAlone(recordFile())); },
                      62,
                      "pitboard: /games/racing/tracks/dover/records.txt: its lines end in LF alone "
                      "(as a Unix "
                      "editor saves them); the simulation writes CR LF",
                      "unix2dos"},
        DiagnosisCase{"time_overflow",
                      [](FakeFileSystem& f) { f.addFile(Dover, recordFile("1E39")); }, 6,
                      "pitboard: /games/racing/tracks/dover/records.txt: line 4: the time \"1E39\" "
                      "is too large",
                      "28.345"},
        DiagnosisCase{"read_only_record_file", [](FakeFileSystem& f) { f.setReadOnly(Dover); }, 75,
                      "pitboard: /games/racing/tracks/dover/records.txt: cannot be written: the "
                      "file is read-only",
                      "chmod u+w /games/racing/tracks/dover/records.txt; the file keeps"},
        DiagnosisCase{"folder_denies_the_side_file",
                      failing(Op::OpenForRewrite, FileError::FolderDeniesNewFile), 75,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: cannot be written: its "
                      "folder does not let pitboard create records.$$$ beside it, where the new "
                      "contents go first",
                      "chmod u+w /games/racing/tracks/atlanta;"},
        DiagnosisCase{"another_users_read_only_file",
                      failing(Op::OpenForRewrite, FileError::OthersReadOnlyFile), 75,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: cannot be written: the "
                      "file is another user's, whose rights do not let you write it",
                      "have them let you write it (chmod g+w "
                      "/games/racing/tracks/atlanta/records.txt, with you in its group), or run "
                      "pitboard as its owner; the file keeps"},
        DiagnosisCase{"another_users_folder_denies_the_side_file",
                      failing(Op::OpenForRewrite, FileError::OthersFolderDeniesNewFile), 75,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: cannot be written: its "
                      "folder is another user's, which does not let pitboard create records.$$$ "
                      "beside it, where the new contents go first",
                      "let you write in it (chmod g+w /games/racing/tracks/atlanta,"},
        DiagnosisCase{"a_folder_at_the_side_file",
                      [](FakeFileSystem& f) { f.addFolder("tracks/dover/records.$$$"); }, 75,
                      "pitboard: /games/racing/tracks/dover/records.txt: cannot be written: a "
                      "folder stands at records.$$$ beside it",
                      "move that folder away"},
        DiagnosisCase{"disk_full", failing(Op::Write, FileError::DiskFull), 61,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: the disk is full",
                      "second copy"},
        DiagnosisCase{"no_room_for_the_side_file",
                      failing(Op::OpenForRewrite, FileError::NoRoomForEntry), 67,
                      "pitboard: /games/racing/tracks/atlanta/records.$$$: cannot be created: no "
                      "room for a new file",
                      "second copy"},
        DiagnosisCase{"read_only_file_system",
                      failing(Op::OpenForRewrite, FileError::WriteProtected), 70,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: cannot be written: the "
                      "disk is read-only",
                      "--list"},
        DiagnosisCase{"file_in_use", failing(Op::OpenForUpdate, FileError::SharingViolation), 70,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: the file is in use",
                      "close it"},
        DiagnosisCase{"folder_flush_after_the_replacement",
                      // The write, the flush, the rename; then the folder's flush.
                      [](FakeFileSystem& f) { f.cutPowerBefore(3); }, 57,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: updated, but the disk "
                      "did not confirm its folder: device I/O error",
                      "has its new contents"},
        DiagnosisCase{"saved_meanwhile", failing(Op::Commit, FileError::SavedMeanwhile), 70,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: another program saved "
                      "the file while pitboard was updating it; the file keeps that save, not "
                      "updated",
                      "to update it"},
        DiagnosisCase{"being_written_at_the_replacement",
                      failing(Op::Commit, FileError::BeingWritten), 70,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: another program is "
                      "writing the file at this moment",
                      "once the simulation has saved"},
        DiagnosisCase{"link_of_another_owner", failing(Op::OpenForUpdate, FileError::UntrustedLink),
                      75,
                      "pitboard: /games/racing/tracks/atlanta/records.txt: a symbolic link whose "
                      "owner is neither root nor the owner of the file it leads to",
                      "not followed"},
        DiagnosisCase{
            "device_error", failing(Op::Read, FileError::NotReady), 71,
            "pitboard: /games/racing/tracks/atlanta/records.txt: device error: disk not ready",
            "check the disk"},
        DiagnosisCase{
            "folder_access_refused", failing(Op::ChangeFolder, FileError::AccessDenied), 75,
            "pitboard: /games/racing/tracks/atlanta: the folder may not be opened (access denied)",
            "right to open"},
        DiagnosisCase{"folder_link_of_another_owner",
                      failing(Op::ChangeFolder, FileError::UntrustedLink), 75,
                      "pitboard: /games/racing/tracks/atlanta: the folder, or tracks above it, is "
                      "a symbolic link whose owner is neither root nor the owner of the folder it "
                      "leads to",
                      "not followed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without tracks the folder searched is named whole, however it was typed.
TEST(FailureDiagnosis, NoTracksFolderNamesTheFolderSearchedWhole) {
  // The four ways the two names can meet: nothing typed but the whole path known, a part typed,
  // the whole path typed, and nothing known at all. The third must name the folder once, not
  // "/games/racing (/games/racing)".
  const struct {
    const char* typed;
    const char* whole;
    const char* named;
  } cases[] = {
      {"", "/home/ann/racing", "is the current folder, /home/ann/racing, the simulation's"},
      {"racing", "/home/ann/racing", "is racing (/home/ann/racing) the simulation's"},
      {"/games/racing", "/games/racing", "is /games/racing the simulation's"},
      {"", "", "is the current folder the simulation's"},
  };
  // Built by hand, since Diagnosed::text always shows the same folder and could not vary how it
  // was typed.
  FailureNote note;
  note.number = failure::PathNotFound;
  // Moves the blame from the track's folder to "tracks" itself. The subject still says that track
  // 1 was being entered, for that is the step at which the run notices it.
  note.tracksFolderMissing = true;
  note.subject.action = StepAction::EnterTrack;
  note.subject.track = 1;
  MessageStyle wide;
  wide.width = 400;
  for (const auto& c : cases) {
    const std::string text = diagnose(note, ShownPaths(c.typed, '/', c.whole), wide);
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
}

// In a window of its own (a double-click, a folder dropped on the program)
// the advice names the folder looked in and what to do with the mouse; in
// a command prompt, what to type.
TEST(FailureDiagnosis, InAWindowOfItsOwnTheAdviceIsForTheMouse) {
  // Shared by the first three cases. Its fields must be set before the table below is built,
  // because missing() copies the note when it is called.
  FailureNote tracksMissing;
  tracksMissing.number = failure::PathNotFound;
  tracksMissing.tracksFolderMissing = true;
  tracksMissing.subject.action = StepAction::EnterTrack;
  tracksMissing.subject.track = 1;
  const auto missing = [&](const char* typed, const char* whole) {
    // Captured by value on purpose: the returned function is called after missing() has returned,
    // when references to its parameters would no longer be valid. The copied pointers stay good,
    // as they point to string literals.
    return [=](const MessageStyle& style) {
      return diagnose(tracksMissing, ShownPaths(typed, '\\', whole), style);
    };
  };
  const struct {
    const char* name;
    // A std::function, because the table mixes lambdas that capture the note and paths with others
    // that capture nothing; a plain function pointer could not hold the first kind.
    std::function<std::string(const MessageStyle&)> message;
    // Must be found when the program has its own window. The next field must be found in a command
    // prompt and must also be absent from the window's text.
    const char* inTheWindow;
    const char* inAPrompt;
  } cases[] = {
      {"started in another folder", missing("", "C:\\Users\\Ann\\Downloads"),
       "pitboard looked in C:\\Users\\Ann\\Downloads for tracks\\, the folder of the sixteen track "
       "folders (atlanta ... wilkes): copy pitboard.exe into the game's folder, the one that holds "
       "tracks\\, and start it there, or drop the game's folder on pitboard.exe",
       "or name it: pitboard FOLDER"},
      {"another folder dropped on it", missing("D:\\Saves", "D:\\Saves"), "looked in D:\\Saves for",
       "is D:\\Saves the simulation's installation folder?"},
      {"the tracks folder dropped on it", missing("D:\\Games\\Racing\\tracks", ""),
       "D:\\Games\\Racing\\tracks is itself a tracks folder: drop the folder above it, "
       "D:\\Games\\Racing, on pitboard.exe",
       "Then: pitboard D:\\Games\\Racing"},
      {"a file dropped on it",
       [](const MessageStyle& style) {
         // The true says that the name exists but is a file, as when README.TXT is dropped on the
         // program in place of its folder.
         return folderMessage("D:\\Games\\Racing\\README.TXT", FileError::NoSuchPath, true, style);
       },
       "drop the game's folder, the one that holds tracks, on pitboard.exe",
       "name the simulation's installation folder"},
      {"two folders dropped on it",
       [](const MessageStyle& style) {
         return commandLineMessage("one folder only, but for --list: 'C:\\A' and 'C:\\B'", style);
       },
       "drop the game's folder (the one that holds tracks) on pitboard.exe, one folder at a time",
       "\nhint: pitboard --help lists the options\n"},
  };
  // Makes each message twice from the same failure, with only ownWindow changed between the two,
  // so a difference in the advice can come from nothing else.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageStyle style;
    style.width = 1000;
    style.windows = true;
    const std::string inAPrompt = c.message(style);
    style.ownWindow = true;
    const std::string inTheWindow = c.message(style);
    EXPECT_NE(inTheWindow.find(c.inTheWindow), std::string::npos) << inTheWindow;
    EXPECT_NE(inAPrompt.find(c.inAPrompt), std::string::npos) << inAPrompt;
    // Checked both ways round: the prompt's text must not speak of dropping things on
    // pitboard.exe, nor the window's text of commands to type.
    EXPECT_EQ(inAPrompt.find("pitboard.exe"), std::string::npos) << inAPrompt;
    EXPECT_EQ(inTheWindow.find(c.inAPrompt), std::string::npos) << inTheWindow;
  }
  // The usage stands after a wrong command line either way.
  EXPECT_NE(commandLineMessage("x").find(UsageLine), std::string::npos);
}

// --backup: records.bak is named, and what became of records.txt.
TEST(FailureDiagnosis, ABackupThatCannotBeMadeNamesItsFile) {
  // In these cases the fault meets the first write, commit or rewrite of the run, which belongs to
  // atlanta's backup, because that is made before records.txt is touched. So the path to expect is
  // records.bak, even where the wording speaks of records.$$$.
  const struct {
    DiskDamage damage;
    int status;
    const char* why;
    const char* hint;
  } cases[] = {
      {failing(Op::Write, FileError::DiskFull), 61, "the backup could not be made: the disk is full",
       "make room on the disk"},
      {failing(Op::Commit, FileError::NotReady), 71, "device error: disk not ready",
       "check the disk"},
      {failing(Op::OpenForRewrite, FileError::FolderDeniesNewFile), 75,
       "the backup could not be made: the folder does not let pitboard create records.$$$ beside "
       "records.txt",
       "chmod u+w /games/racing/tracks/atlanta, and run pitboard again"},
      {failing(Op::OpenForRewrite, FileError::OthersFolderDeniesNewFile), 75,
       "the backup could not be made: the folder does not let pitboard create records.$$$ beside "
       "records.txt",
       "only its owner or root may change that: have them let you write in it (chmod g+w "
       "/games/racing/tracks/atlanta, with you in its group)"},
      {[](FakeFileSystem& f) { f.addFolder("tracks/atlanta/records.bak"); }, 75,
       "the backup could not be made: a folder stands at records.bak, which a file cannot take the "
       "place of",
       "move that folder away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Diagnosed run;
    c.damage(run.files);
    // go() can set only keepGoing, so the run is started here with options of its own.
    RunOptions options;
    options.backup = true;
    const RunResult result =
        runPitboard({*run.console, run.files, *run.speaker, run.keyboard}, options);
    EXPECT_EQ(result.exitStatus, c.status);
    const std::string text = Diagnosed::text(result);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "pitboard: /games/racing/tracks/atlanta/records.bak: " + std::string(c.why));
    EXPECT_NE(text.find(c.hint), std::string::npos) << text;
    // The rule that matters most to the user: when the backup fails, the update is not made, and
    // records.txt still holds what it held before.
    EXPECT_EQ(run.files.contents("tracks/atlanta/records.txt"), recordFile());
  }
}

TEST(FailureDiagnosis, AStopNamesTheFileThatKeptItsOldContents) {
  // The 1 given to callDuring counts from 0, so the stop is asked for in the second
  // OpenForRewrite. The first is atlanta's, whose update is finished by then; that is why the hint
  // can say that the files before bristol's were updated.
  Diagnosed run;
  // The stop comes while bristol's new contents are written.
  run.files.callDuring(
      Op::OpenForRewrite, [] { break_requests::requestStop(SIGTERM); }, 1);
  const RunResult result = run.go();
  // The request is kept outside the run and would stop the next test's run too. It is cleared
  // before the first ASSERT, which leaves the test at once when it fails.
  break_requests::reset();
  ASSERT_TRUE(result.stoppedAt);
  // A stop is no failure: it is told by stoppedAt alone, and the list of failures stays empty.
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(run.files.contents(recordPath(1)), recordFile());
  EXPECT_EQ(
      Diagnosed::text(result),
      "pitboard: /games/racing/tracks/bristol/records.txt: stopped before its update was done; it "
      "and the "
      "files after it keep their old contents\n"
      "hint: the record files before it were updated; run pitboard again to update the rest\n");
}

// A stop while a pipe or a device is read says what it is, not only "run
// pitboard again", which would wait on it as well.
TEST(FailureDiagnosis, AStopWhileAPipeIsReadNamesIt) {
  StepSubject reading;
  // Counts from 1 as ShownPaths does, so 2 is bristol, as the expected path below shows.
  reading.track = 2;
  reading.action = StepAction::ReadRecords;
  const ShownPaths paths("/games/racing", '/');
  MessageStyle wide;
  wide.width = 400;
  // The same subject is put into words twice. Without neverEnds the text must not speak of a pipe,
  // so that an ordinary file that was being read at the stop is not called one.
  EXPECT_EQ(diagnoseStop(reading, paths, wide).find("a named pipe"), std::string::npos);
  reading.neverEnds = true;
  const std::string text = diagnoseStop(reading, paths, wide);
  EXPECT_EQ(text.rfind("pitboard: /games/racing/tracks/bristol/records.txt: stopped while reading "
                       "it: a named pipe or a device",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("hint: put the track's record file itself in its place"), std::string::npos)
      << text;
}

// With --keep-going, a track that failed before the stop was not updated
// either, and the stop's hint says so.
TEST(FailureDiagnosis, AStopAfterFailuresDoesNotCallEveryFileBeforeItUpdated) {
  // Needs a failed track before the stop: atlanta has no record file, and go(true) carries the run
  // past it. Without --keep-going the run would end at atlanta, and the stop would never be
  // reached.
  Diagnosed run;
  run.files.remove(recordPath(0));
  run.files.callDuring(
      Op::OpenForRewrite, [] { break_requests::requestStop(SIGTERM); }, 1);
  const RunResult result = run.go(true);
  break_requests::reset();
  ASSERT_TRUE(result.stoppedAt);
  // With a failure in the list, Diagnosed::text passes true for earlierFailures, and this selects
  // the longer hint looked for below.
  ASSERT_EQ(result.failures.size(), 1u);
  const std::string text = Diagnosed::text(result);
  EXPECT_NE(text.find("hint: the record files before it were updated, but for those named above; "
                      "run pitboard again to update the rest\n"),
            std::string::npos)
      << text;
}

TEST(FailureDiagnosis, TimeTextsFromTheFileCannotActOnTheTerminal) {
  Diagnosed run;
  // A title set and the screen cleared, were the bytes shown as they are.
  run.files.addFile(Dover, recordFile("1E39\x1b]0;owned\x07\x1b[2J"));
  const std::string text = Diagnosed::text(run.go());
  // The time 1E39 is too large, so the message quotes the text from the file. Control characters
  // must come out in caret notation, the character 64 places higher after a "^": 1Bh becomes "^["
  // and 07h becomes "^G". The printable rest stays as it is.
  EXPECT_NE(text.find("the time \"1E39^[]0;owned^G^[[2J\" is too large"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(FailureDiagnosis, LinesAreBrokenAtBlanksToFitTheWidth) {
  Diagnosed run;
  run.files.addFile(Dover, withLineFeedsAlone(recordFile()));
  // One run serves the three widths, as the width plays no part until the text is made.
  const RunResult result = run.go();
  // Made 1000 columns wide, this is the reference that the broken texts must give back when their
  // lines are joined.
  const std::string unbroken = Diagnosed::text(result);
  for (const int width : {80, 52, 30}) {
    MessageStyle style;
    style.width = width;
    const std::string text = Diagnosed::text(result, style);
    std::string joined;
    std::size_t start = 0;
    // Takes the text line by line. Since the text ends in a line feed, the last line is seen as
    // well, and the loop stops when no further line feed is found.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      // Longer only where one word (a path) is longer than the line.
      const std::size_t words = line.find_first_not_of(' ', line.find(' ') + 1);
      // A further blank means that the line holds two words or more and could have been broken
      // earlier, so it must stay below the width: at most 79 characters for 80.
      if (line.find(' ', words) != std::string::npos) {
        EXPECT_LT(line.size(), static_cast<std::size_t>(width)) << line;
      }
      EXPECT_NE(line.back(), ' ') << line;
      // A continued line is indented; the words come back whole when joined.
      const bool continued = line.front() == ' ';
      // Undoes the breaking: a continued line is joined by one blank, any other by a line feed.
      // "hint: a" and "  b" become "hint: a b".
      joined += continued ? " " + line.substr(line.find_first_not_of(' ')) : "\n" + line;
    }
    // The first line was given a line feed in front as well, which substr(1) drops, and the last
    // has none behind it, which is added here.
    EXPECT_EQ(joined.substr(1) + "\n", unbroken) << width;
  }
}

TEST(FailureDiagnosis, AWordLongerThanTheLineStandsWhole) {
  // Width 20 allows 19 characters. The label, a blank and the path take 35, yet the path is
  // neither cut nor moved to a line of its own; the words after it go to the next line, where two
  // blanks and 12 characters fit.
  EXPECT_EQ(wrappedLine("pitboard:", "/a/very/long/path/indeed: no such file", 20),
            "pitboard: /a/very/long/path/indeed:\n  no such file\n");
  EXPECT_EQ(wrappedLine("hint:", "short", 80), "hint: short\n");
}

// Advice the run or the system cannot follow is not given.
TEST(FailureDiagnosis, AdviceFitsTheModeAndTheSystem) {
  // Each case starts from the same wide style, changes at most one field, and names a phrase that
  // must go and one that must stay or take its place.
  struct Case {
    const char* name;
    // A plain function pointer is enough here, as none of the lambdas captures anything.
    void (*adjust)(MessageStyle&);
    const char* absent;
    const char* present;
  };
  const Case cases[] = {
      {"unix", [](MessageStyle&) {}, "Windows", "unix2dos"},
      {"windows", [](MessageStyle& s) { s.windows = true; }, "unix2dos", "Windows (CR LF)"},
      {"keep_going", [](MessageStyle& s) { s.keepGoing = true; }, "--keep-going", "--list"},
      {"listing", [](MessageStyle& s) { s.listing = true; }, "--list", "copy of tracks/"},
  };
  Diagnosed run;
  // Two different failures, because the phrases come from different hints: the line ends bring
  // "unix2dos" or its Windows counterpart, and the missing file brings advice to restore it from a
  // copy.
  run.files.addFile(Dover, withLineFeedsAlone(recordFile()));
  run.files.remove("tracks/wilkes/records.txt");
  // The run needs --keep-going to get past dover to wilkes. The style's own keepGoing is separate
  // and stays false unless a case sets it, so the other cases may still advise --keep-going.
  const RunResult result = run.go(true);
  for (const Case& c : cases) {
    MessageStyle style = Diagnosed::wide();
    c.adjust(style);
    const std::string text = Diagnosed::text(result, style);
    EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name << ":\n" << text;
    EXPECT_NE(text.find(c.present), std::string::npos) << c.name << ":\n" << text;
  }
}

// Standard output that could not take what was written: its failure as the
// failure table names it.
TEST(FailureDiagnosis, OutputThatCannotBeWritten) {
  // Both texts are compared whole, so this also fixes when a hint is given: a full disk has one,
  // while the two device errors below end after their first line.
  EXPECT_EQ(outputFailureMessage(FileError::DiskFull),
            "pitboard: standard output: cannot be written: disk full\n"
            "hint: make room on the disk it goes to, or send it elsewhere\n");
  EXPECT_EQ(outputFailureMessage(FileError::DeviceFailure),
            "pitboard: standard output: cannot be written: device I/O error\n");
  EXPECT_EQ(outputFailureMessage(FileError::NotReady),
            "pitboard: standard output: cannot be written: disk not ready\n");
}

TEST(FailureDiagnosis, NothingAfterASuccessfulRun) {
  Diagnosed run;
  const RunResult result = run.go();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Diagnosed::text(result), "");
}

// Three tracks fail in three different ways, at the start, in the middle and at the end of the
// list, so the run has to recover from a missing folder, a missing file and a refused write.
TEST(KeepGoing, UpdatesEveryTrackThatCanBeAndEndsWithTheFirstFailure) {
  Diagnosed run;
  run.files.remove("tracks/bristol");
  run.files.remove("tracks/dover/records.txt");
  run.files.setReadOnly("tracks/wilkes/records.txt");
  const RunResult result = run.go(true);
  // The status is that of the first failure in track order, bristol's 76, not that of the last,
  // wilkes's 75.
  EXPECT_EQ(result.exitStatus, 76);
  // Sixteen tracks less the three damaged ones.
  EXPECT_EQ(run.updatedCount(), 13);
  EXPECT_EQ(run.files.contents("tracks/wilkes/records.txt"), recordFile());
  // Must stop the test on a wrong count, since the lines below index the list.
  ASSERT_EQ(result.failures.size(), 3u);
  EXPECT_EQ(result.failures[0].number, 76);
  EXPECT_EQ(result.failures[1].number, 53);
  EXPECT_EQ(result.failures[2].number, 75);
  const std::string text = Diagnosed::text(result);
  for (const char* path :
       {"/games/racing/tracks/bristol:", "/games/racing/tracks/dover/records.txt:",
        "/games/racing/tracks/wilkes/records.txt:"})
    EXPECT_NE(text.find(path), std::string::npos) << path;
  // Each failure has its report where it happened; no "All Done!" follows.
  const std::string out = run.output.all();
  // Looks at the console's output, which carries the reports made during the run; the text checked
  // above is made from the result afterwards.
  EXPECT_NE(out.find("Path not found in line 2 "), std::string::npos) << out;
  EXPECT_NE(out.find("File not found in line 20 "), std::string::npos) << out;
  EXPECT_NE(out.find("Path/File access error in line 20 "), std::string::npos) << out;
  EXPECT_EQ(out.find("All Done!"), std::string::npos) << out;
  EXPECT_EQ(run.files.currentFolder(), "");
}

// Failures alike are said once, with their tracks; another stays its own,
// and a hint is given once.
TEST(KeepGoing, LikeFailuresAreSaidOnceWithTheirTracks) {
  Diagnosed run;
  // Counted from 0: bristol, dover, phoenix and wilkes lose their files here, and mrtnsvil, at 6,
  // below.
  for (const std::size_t track : {1u, 4u, 8u, 15u}) run.files.remove(recordPath(track));
  // Michigan, at 5, fails in another way and lies between dover and mrtnsvil. Like failures must
  // therefore be gathered across a different one, not only when they follow each other, and their
  // message stands where the first of them occurred.
  run.files.addFile(recordPath(5), "FASTN A\r\nFASTT 1\r\nN\r\n");
  run.files.remove(recordPath(6));
  const std::string text = Diagnosed::text(run.go(true));
  // The end that both hints share. The hints differ as a whole, because the missing file's has a
  // clause in front, so both are printed and this part appears twice.
  const std::string restore =
      "restore it from a copy of tracks/; pitboard --list shows which record files can be read, "
      "and --keep-going updates the others\n";
  EXPECT_EQ(text,
            "pitboard: /games/racing/tracks/*/records.txt: no such file (5 tracks: bristol, dover, "
            "mrtnsvil, phoenix, wilkes)\n"
            "hint: every track folder holds its records.txt; " + restore +
            "pitboard: /games/racing/tracks/michigan/records.txt: has only 3 lines; a record file "
            "has nine\nhint: " + restore);
}

// The step to take for several read-only files alike is one command.
TEST(KeepGoing, ReadOnlyFilesAlikeGetOneCommand) {
  Diagnosed run;
  // Atlanta and darlingt, at 0 and 3. With two tracks alike the path gets its "*", and the same
  // path in the chmod command covers both files.
  for (const std::size_t track : {0u, 3u}) run.files.setReadOnly(recordPath(track));
  const std::string text = Diagnosed::text(run.go(true));
  // Compared whole, so a second message or a chmod for a single track would fail the test.
  EXPECT_EQ(text,
            "pitboard: /games/racing/tracks/*/records.txt: cannot be written: the file is "
            "read-only (2 tracks: atlanta, darlingt)\n"
            "hint: make it writable: chmod u+w /games/racing/tracks/*/records.txt; the file keeps "
            "its old contents\n");
}

TEST(KeepGoing, AMissingTracksFolderIsToldOnce) {
  Diagnosed run;
  run.files.remove("tracks");
  const RunResult result = run.go(true);
  EXPECT_EQ(result.exitStatus, 76);
  // The run still notes one failure for each of the sixteen tracks; they become a single message
  // only when diagnoseAll puts them into words.
  EXPECT_EQ(result.failures.size(), 16u);
  const std::string text = Diagnosed::text(result);
  EXPECT_EQ(text.rfind("pitboard: /games/racing/tracks: no such folder\nhint: ", 0), 0u) << text;
  // The search starts at 1 to pass over the "pitboard:" at the very beginning; a second one would
  // mean that the missing folder was told again.
  EXPECT_EQ(text.find("pitboard:", 1), std::string::npos) << text;
}

TEST(KeepGoing, WithoutFailuresEndsAsAlways) {
  Diagnosed run;
  const RunResult result = run.go(true);
  EXPECT_EQ(result.exitStatus, 0);
  // With nothing to report, --keep-going must leave no trace: the banner is followed at once by
  // the usual ending.
  EXPECT_EQ(run.output.all(), ExpectedBanner + "\r\nAll Done!\r\n");
  EXPECT_EQ(run.updatedCount(), 16);
}

// A failed move up leaves the run nowhere known, and ends it: the move back
// up after a record file's failure, and the way back from tracks/, which is
// looked for after a missing track folder.
TEST(KeepGoing, AFailedMoveBackUpEndsTheRun) {
  // In the first case change 0 enters atlanta and change 1, the way back up, fails. In the second,
  // change 0 fails because atlanta is missing, change 1 enters tracks/ to see whether it is there,
  // and change 2, the way back, fails.
  const struct {
    const char* removed;
    int failingChange;  // counted from 0: the change into atlanta first
    int status;
  } cases[] = {
      {"tracks/atlanta/records.txt", 1, 53},
      {"tracks/atlanta", 2, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    Diagnosed run;
    run.files.remove(c.removed);
    run.files.injectFault(Op::ChangeFolder, FileError::DeviceFailure, c.failingChange);
    const RunResult result = run.go(true);
    // The status remains that of the track's own failure, though the failed move after it is what
    // ends the run.
    EXPECT_EQ(result.exitStatus, c.status);
    ASSERT_EQ(result.failures.size(), 2u);
    // The folder "tracks" was there in both cases, so the failed way back must not make the
    // message blame it.
    EXPECT_FALSE(result.failures[0].tracksFolderMissing);
    EXPECT_EQ(result.failures[1].number, 57);
    // No later track may be tried, even with --keep-going: from an unknown folder the relative
    // paths could lead to the wrong files.
    EXPECT_EQ(run.updatedCount(), 0);
  }
}

// The way back from tracks/ failing while a stop is asked for, as the run's
// only failure is noted: the run still comes to its end with that failure.
TEST(FailureDiagnosis, ABreakWhileTheLastFailureIsNotedLeavesThatFailure) {
  Diagnosed run;
  // With atlanta gone, the first change of folder fails and the second looks for tracks/; the stop
  // is asked for during that second one.
  run.files.remove("tracks/atlanta");
  run.files.callDuring(
      Op::ChangeFolder, [] { break_requests::requestStop(SIGTERM); }, 1);
  // The way back cut short by the stop: the break, raised while the
  // failure is noted.
  // (Counted past the call that asks for the stop, which takes its own.)
  run.files.injectFault(Op::ChangeFolder, FileError::Interrupted, 1);
  // The fault planned at 1 meets the third change, the way back: the failed change into atlanta
  // counts as 0, and the change that asks for the stop is not counted.
  const RunResult result = run.go();
  break_requests::reset();
  EXPECT_EQ(result.exitStatus, 76);
  // Only atlanta's missing folder is in the list: the interrupted way back must neither replace it
  // nor add a second failure.
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(run.keyboard.stops, 1);
}

}  // namespace
}  // namespace pitboard

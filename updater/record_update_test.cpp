/*
 * Exercises the record update end to end on an in-memory file system, plus the choice of the
 * fastest time on its own. A typical test builds nine lines with recordFile or lines, may inject a
 * fault or another program's change, runs update and then compares the bytes, the entries left in
 * the folder or the log of file calls. Failures come back as numbers, so a test can compare them
 * directly. The file system is made anew for each scenario, so no state passes from one to the
 * next.
 */
#include "updater/record_update.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/fake/fake_file_system.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {
namespace {

using Operation = FakeFileSystem::Operation;

// Puts `end` after each value, the last one included, so the result is a file whose final line is
// terminated. A test that needs an unterminated last line has to cut the end off itself.
std::string lines(std::initializer_list<std::string> values, const char* end = "\r\n") {
  std::string bytes;
  for (const auto& value : values) bytes += value + end;
  return bytes;
}

// A record file whose three pairs have the given time texts.
std::string recordFile(const std::string& time1, const std::string& time2,
                       const std::string& time3) {
  // The third pair has its time before its name, the order in which the update picks up values 8
  // and 7. The three lines between hold quotes, commas and outer blanks, so a reader that split or
  // trimmed values would change bytes that must be carried over as they are.
  return lines({"FASTN Ann Able", "FASTT " + time1, "NAME2 Bob Baker", "TIME2 " + time2,
                "\"Daytona\", 2.5", "  laps 200  ", "x,y", "TIME3 " + time3, "NAME3 Cy Cole"});
}

// Runs the update without a backup and turns a RunFailure into its number. Success is nullopt,
// which equals no number, so a test that expects a failure also fails when nothing is raised.
// Exceptions of other types pass through to the test framework.
std::optional<int> update(FakeFileSystem& files) {
  try {
    updateRecordFile(files);
  } catch (const RunFailure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

TEST(ChooseFastest, SmallestTimeEarlierPairOnATie) {
  struct Case {
    float time1, time2, time3;
    int choice;
  };
  // The later conditions in chooseFastest override the earlier ones: for 30, 31, 29 the first test
  // picks 1 because 30 <= 31, then the third picks 3. For 30, 29, 29 the strict 29 < 29 keeps pair
  // 2. The two zeros compare equal whatever their sign, so they count as a tie and the earlier
  // pair wins.
  const Case cases[] = {
      {1, 2, 3, 1},    {3, 1, 2, 2},        {3, 2, 1, 3},        {1, 1, 2, 1},
      {1, 2, 1, 1},    {2, 1, 1, 2},        {1, 1, 1, 1},        {30, 29, 29, 2},
      {30, 31, 29, 3}, {-0.0f, 0.0f, 1, 1}, {1, 0.0f, -0.0f, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseFastest(c.time1, c.time2, c.time3), c.choice)
        << c.time1 << " " << c.time2 << " " << c.time3;
}

TEST(RecordUpdate, FastestPairMovesToTheTopOtherLinesStay) {
  FakeFileSystem files;
  files.addFile("records.txt", recordFile("30", "31", "29"));
  EXPECT_EQ(update(files), std::nullopt);
  // The winning pair is copied, not swapped: Cy Cole's 29 now stands on top and still in the last
  // two lines, while Ann Able's 30 is gone from the file.
  EXPECT_EQ(files.contents("records.txt"),
            lines({"FASTN Cy Cole", "FASTT 29", "NAME2 Bob Baker", "TIME2 31", "\"Daytona\", 2.5",
                   "  laps 200  ", "x,y", "TIME3 29", "NAME3 Cy Cole"}));
  EXPECT_EQ(files.openFiles(), 0);
  EXPECT_EQ(files.entries(""), std::vector<std::string>{"records.txt"});
}

// The subject says whether the file read is a pipe or a device, for the
// message after a stop while it is read, or while its open waits for a
// writer; a file on a disk is none.
TEST(RecordUpdate, TheSubjectTellsAFileThatMayNeverEnd) {
  for (const bool endless : {false, true}) {
    for (const bool stopInTheOpen : {false, true}) {
      FakeFileSystem files;
      files.addFile("records.txt", recordFile("30", "31", "29"));
      if (endless) files.makeEndless("records.txt");
      // With the open interrupted there is no handle to ask, so the answer has to come from the
      // file's name; otherwise it comes from the opened handle. Both routes must give the same
      // result.
      if (stopInTheOpen) files.injectFault(FakeFileSystem::Operation::OpenForUpdate,
                                           FileError::Interrupted);
      StepSubject subject;
      // Whether the run fails does not matter here. The subject lives outside the try block, and
      // its flag is set before the open's failure is raised, so it can still be read after the
      // unwinding.
      try {
        static_cast<void>(updateRecordFile(files, subject));
      } catch (const RunFailure&) {
      }
      EXPECT_EQ(subject.neverEnds, endless) << stopInTheOpen;
    }
  }
}

TEST(RecordUpdate, TimeTextIsCopiedNotTheNumber) {
  // The number decides the choice, but the text goes to the top. "1:02.50" beats "  28.5", so it
  // does not count as 62.5 seconds. "2.85D1" beats 29, being 28.5 with a D exponent. "1E-50" is
  // too small for a single and still wins without a failure.
  const struct {
    const char *time1, *time2, *time3, *name, *time;
  } cases[] = {
      {"28.345", "28.350", "28.345", "Ann Able", "28.345"},
      {"30", "29", "29", "Bob Baker", "29"},
      {"1:02.50", "2 8.5", "  28.5", "Ann Able", "1:02.50"},
      {"28%", "&H1C", "28.0", "Ann Able", "28%"},
      {"31", "2.85D1", "29", "Bob Baker", "2.85D1"},
      {"1E-50", "0.5", "1", "Ann Able", "1E-50"},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    files.addFile("records.txt", recordFile(c.time1, c.time2, c.time3));
    ASSERT_EQ(update(files), std::nullopt) << c.time1;
    // Forty bytes are enough for the first two lines, which take at most 31 here. The inner find
    // gives the first line end, the outer one the second, and the last + 2 keeps that line end.
    // For "28%" these are at 14 and 25, so 27 bytes are compared.
    const std::string top = files.contents("records.txt")->substr(0, 40);
    EXPECT_EQ(top.substr(0, top.find("\r\n", top.find("\r\n") + 2) + 2),
              lines({std::string("FASTN ") + c.name, std::string("FASTT ") + c.time}))
        << c.time1 << " " << c.time2 << " " << c.time3;
  }
}

TEST(RecordUpdate, LabelsAreReplacedAndShortValuesGiveEmptyTexts) {
  FakeFileSystem files;
  // Labels are not checked: six characters are dropped whatever they are. "TIME3 " has exactly six
  // and "Cy" fewer, so both give empty texts. The empty time counts as less than 30 and 31, so the
  // third pair wins and the top lines are bare labels.
  files.addFile("records.txt", lines({"XXXXXXAnn", "YYYYYY30", "NAME2 Bob", "TIME2 31", "5", "6",
                                      "7", "TIME3 ", "Cy"}));
  EXPECT_EQ(update(files), std::nullopt);
  EXPECT_EQ(files.contents("records.txt"),
            lines({"FASTN ", "FASTT ", "NAME2 Bob", "TIME2 31", "5", "6", "7", "TIME3 ", "Cy"}));
}

TEST(RecordUpdate, LineEndsBecomeCrLfAndLinesAfterTheNinthAreGone) {
  const std::string nine[] = {"FASTN A", "FASTT 30", "NAME2 B",  "TIME2 20", "5",
                              "6",       "7",        "TIME3 40", "NAME3 C"};
  const std::string expected =
      lines({"FASTN B", "FASTT 20", "NAME2 B", "TIME2 20", "5", "6", "7", "TIME3 40", "NAME3 C"});
  std::string crOnly, tenLines;
  for (const auto& value : nine) crOnly += value + "\r";
  for (const auto& value : nine) tenLines += value + "\r\n";
  tenLines += "a tenth line\r\n";
  // The tenth line takes 14 bytes with its line end. Cutting 16 also removes the CR LF after the
  // ninth value, so the third input ends right after "NAME3 C" and checks that a last line without
  // an end still counts.
  for (const std::string& bytes : {crOnly, tenLines, tenLines.substr(0, tenLines.size() - 16)}) {
    FakeFileSystem files;
    files.addFile("records.txt", bytes);
    ASSERT_EQ(update(files), std::nullopt);
    EXPECT_EQ(files.contents("records.txt"), expected);
  }
}

TEST(RecordUpdate, SecondUpdateChangesNothing) {
  FakeFileSystem files;
  files.addFile("records.txt", recordFile("30.1", "29.9", "29.95"));
  // After this run Bob Baker's 29.9 stands in both the first and the second pair. The second run
  // meets a tie between them, and because the earlier pair wins it, the same bytes are written
  // again.
  ASSERT_EQ(update(files), std::nullopt);
  const auto once = files.contents("records.txt");
  ASSERT_EQ(update(files), std::nullopt);
  EXPECT_EQ(files.contents("records.txt"), once);
}

TEST(RecordUpdate, ContentsLongerThanTheBufferGoOutInBlocks) {
  const std::string longName(600, 'n');
  FakeFileSystem files;
  files.addFile("records.txt", lines({"FASTN " + longName, "FASTT 1", "NAME2 B", "TIME2 2", "5",
                                      "6", "7", "TIME3 3", "NAME3 C"}));
  ASSERT_EQ(update(files), std::nullopt);
  EXPECT_EQ(files.contents("records.txt"), lines({"FASTN " + longName, "FASTT 1", "NAME2 B",
                                                  "TIME2 2", "5", "6", "7", "TIME3 3", "NAME3 C"}));
  std::vector<std::string> writes;
  for (const auto& entry : files.log())
    if (entry.rfind("write", 0) == 0) writes.push_back(entry);
  // The new contents are 662 bytes: 608 for the long first line and 54 for the other eight. One
  // full block of 512 goes out, then the remaining 150.
  EXPECT_EQ(writes, (std::vector<std::string>{"write 512", "write 150"}));
}

TEST(RecordUpdate, SmallContentsReachTheDiskInOneWrite) {
  FakeFileSystem files;
  files.addFile("records.txt", recordFile("30", "31", "29"));
  ASSERT_EQ(update(files), std::nullopt);
  // The whole log is compared, so an extra open, read or write fails the test. One read is enough
  // for the 113 old bytes, and the update does not read on after the ninth value. The new contents
  // are 112 bytes, as "Cy Cole" is one letter shorter than "Ann Able".
  const std::vector<std::string> expected = {"open-update records.txt", "read 512", "start-rewrite",
                                             "write 112", "commit"};
  EXPECT_EQ(files.log(), expected);
}

struct FailureCase {
  const char* name;
  std::optional<std::string> file;  // none: no record file
  // Where this is empty, `fault` is not used and the failure has to come from the file itself,
  // from its absence or its contents.
  std::optional<Operation> faultAt;
  FileError fault;
  int failure;
};

class RecordUpdateFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever fails, the record file is as it was and nothing else is left.
TEST_P(RecordUpdateFailure, LeavesTheFileAsItWas) {
  const auto& c = GetParam();
  FakeFileSystem files;
  if (c.file) files.addFile("records.txt", *c.file);
  if (c.faultAt) files.injectFault(*c.faultAt, c.fault);
  EXPECT_EQ(update(files), c.failure);
  // Both sides are optional, so for the missing file this checks that the failed update has not
  // created one.
  EXPECT_EQ(files.contents("records.txt"), c.file);
  EXPECT_EQ(files.entries("").size(), c.file ? 1u : 0u);
  EXPECT_EQ(files.openFiles(), 0);
}

// The third pair is the fastest, so an update that went through would change the first two lines.
// That is what makes unchanged bytes a proof that nothing was replaced.
const std::string good = recordFile("30", "31", "29");
// Ends after the third time with a complete line end, so the ninth read finds nothing at all,
// rather than a short value.
const std::string eightLines =
    lines({"FASTN A", "FASTT 1", "NAME2 B", "TIME2 2", "5", "6", "7", "TIME3 3"});

// 1E39 fits a double but is above the largest single, about 3.4E38; 1E309 is above the largest
// double, about 1.8E308. Both must give Overflow. A type mark after a fraction is a mismatch,
// though "28%" is accepted. The commit faults come after the new bytes are written, and even then
// the old contents must stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordUpdateFailure,
    ::testing::Values(
        FailureCase{"Missing", std::nullopt, std::nullopt, FileError::None, failure::FileNotFound},
        FailureCase{"EightLines", eightLines, std::nullopt, FileError::None,
                    failure::InputPastEndOfFile},
        FailureCase{"TimeBeyondSingle", recordFile("1E39", "1", "1"), std::nullopt, FileError::None,
                    failure::Overflow},
        FailureCase{"TimeBeyondDouble", recordFile("1", "1E309", "1"), std::nullopt,
                    FileError::None, failure::Overflow},
        FailureCase{"TypeMark", recordFile("1", "1", "28.5%"), std::nullopt, FileError::None,
                    failure::TypeMismatch},
        FailureCase{"OpenNoPath", good, Operation::OpenForUpdate, FileError::NoSuchPath,
                    failure::PathNotFound},
        FailureCase{"OpenNoHandle", good, Operation::OpenForUpdate, FileError::NoFreeHandle,
                    failure::TooManyFiles},
        FailureCase{"OpenShared", good, Operation::OpenForUpdate, FileError::SharingViolation,
                    failure::PermissionDenied},
        FailureCase{"OpenRefused", good, Operation::OpenForUpdate, FileError::AccessDenied,
                    failure::PathFileAccessError},
        FailureCase{"OpenNotReady", good, Operation::OpenForUpdate, FileError::NotReady,
                    failure::DiskNotReady},
        FailureCase{"RewriteRefused", good, Operation::OpenForRewrite, FileError::AccessDenied,
                    failure::PathFileAccessError},
        FailureCase{"RewriteLocked", good, Operation::OpenForRewrite, FileError::LockViolation,
                    failure::PermissionDenied},
        FailureCase{"RewriteNoHandle", good, Operation::OpenForRewrite, FileError::NoFreeHandle,
                    failure::TooManyFiles},
        FailureCase{"RewriteNoRoom", good, Operation::OpenForRewrite, FileError::NoRoomForEntry,
                    failure::TooManyFiles},
        FailureCase{"RewriteNoPath", good, Operation::OpenForRewrite, FileError::NoSuchPath,
                    failure::PathNotFound},
        FailureCase{"RewriteWriteProtected", good, Operation::OpenForRewrite,
                    FileError::WriteProtected, failure::PermissionDenied},
        FailureCase{"WriteFull", good, Operation::Write, FileError::DiskFull, failure::DiskFull},
        FailureCase{"WriteFault", good, Operation::Write, FileError::WriteFault,
                    failure::DeviceFault},
        FailureCase{"WriteShared", good, Operation::Write, FileError::SharingViolation,
                    failure::PermissionDenied},
        FailureCase{"WriteRefused", good, Operation::Write, FileError::AccessDenied,
                    failure::PathFileAccessError},
        FailureCase{"CommitFull", good, Operation::Commit, FileError::DiskFull, failure::DiskFull},
        FailureCase{"CommitDeviceError", good, Operation::Commit, FileError::DeviceFailure,
                    failure::DeviceIoError},
        FailureCase{"CommitUnknownMedia", good, Operation::Commit, FileError::UnknownMedia,
                    failure::DiskMediaError},
        FailureCase{"CommitUnknownUnit", good, Operation::Commit, FileError::UnknownUnit,
                    failure::DeviceUnavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// No fault is injected: the file's read-only state alone must stop the update, with the same
// number as a refused open.
TEST(RecordUpdate, ReadOnlyFileFailsAndStays) {
  FakeFileSystem files;
  files.addFile("records.txt", good);
  files.setReadOnly("records.txt");
  EXPECT_EQ(update(files), failure::PathFileAccessError);
  EXPECT_EQ(files.contents("records.txt"), good);
}

TEST(RecordUpdate, FullDiskPartWayKeepsTheOldContents) {
  FakeFileSystem files;
  files.addFile("records.txt", good);
  // The new contents need 112 bytes, so they cannot fit. The check of the folder's entries shows
  // that the side file is removed as well.
  files.limitSpace(40);
  EXPECT_EQ(update(files), failure::DiskFull);
  EXPECT_EQ(files.contents("records.txt"), good);
  EXPECT_EQ(files.entries(""), std::vector<std::string>{"records.txt"});
}

// Another program that saves the file while the update runs, not knowing
// of its lock (in place, or by putting a file of its own there, or by
// removing it), fails the update with the lock violation; what it saved
// stays, and no file that the update has not read is replaced.
TEST(RecordUpdate, FileSavedByAnotherDuringTheUpdateStays) {
  const std::string saved = recordFile("10", "11", "12");
  const std::pair<const char*, std::function<void(FakeFileSystem&)>> savers[] = {
      {"written in place", [&](FakeFileSystem& files) { files.overwrite("records.txt", saved); }},
      {"replaced", [&](FakeFileSystem& files) { files.addFile("records.txt", saved); }},
      {"removed", [](FakeFileSystem& files) { files.remove("records.txt"); }},
  };
  for (const auto& [name, save] : savers) {
    // The change comes while the old values are read, while the new bytes are written, or at the
    // commit, the last step before the new contents would take the name.
    for (const Operation during : {Operation::Read, Operation::Write, Operation::Commit}) {
      // The fake does not model the rewrite of a file that has lost its
      // name.
      if (std::string(name) == "removed" && during == Operation::Read) continue;
      FakeFileSystem files;
      files.addFile("records.txt", recordFile("30", "31", "29"));
      files.callDuring(during, [&] { save(files); });
      EXPECT_EQ(update(files), failure::PermissionDenied) << name;
      // Wrapping `saved` in an optional gives both branches of the conditional a common type with
      // nullopt. For the removed file the expected result is no file at all: the update must not
      // bring it back.
      EXPECT_EQ(files.contents("records.txt"),
                std::string(name) == "removed" ? std::nullopt : std::optional(saved))
          << name;
      EXPECT_EQ(files.entries("").size(), std::string(name) == "removed" ? 0u : 1u) << name;
    }
  }
}

// Whatever reports the record file missing at the rewrite (a side file
// that cannot be made, say), the file that is there is never emptied.
TEST(RecordUpdate, FileReportedMissingAtTheRewriteIsNeverEmptied) {
  FakeFileSystem files;
  files.addFile("records.txt", good);
  // The report contradicts the folder, where records.txt still exists. The update must pass the
  // failure on and not take it as leave to create the file afresh.
  files.injectFault(Operation::OpenForRewrite, FileError::NoSuchFile);
  files.injectFault(Operation::OpenForRewrite, FileError::NoSuchFile);
  EXPECT_EQ(update(files), failure::FileNotFound);
  EXPECT_EQ(files.contents("records.txt"), good);
}

// A lock that another program holds on the record file, or that a live
// writer holds on its side file, fails the update and leaves both alone.
TEST(RecordUpdate, LocksHeldElsewhereAreRespected) {
  for (const char* locked : {"records.txt", "records.$$$"}) {
    FakeFileSystem files;
    files.addFile("records.txt", good);
    // The side file is there in both rounds, but only one of the two files is locked at a time.
    // When the record file is the locked one, the update must fail without touching the unlocked
    // side file.
    files.addFile("records.$$$", "a live writer's");
    files.lockByAnotherProgram(locked);
    EXPECT_EQ(update(files), failure::PermissionDenied) << locked;
    EXPECT_EQ(files.contents("records.txt"), good) << locked;
    EXPECT_EQ(files.contents("records.$$$"), "a live writer's") << locked;
  }
}

// A report's address names the step that failed: the same failure raised
// at two steps carries two addresses.
TEST(RecordUpdate, FailingPointNamesTheStep) {
  // Joins the address and the source file of the failing point, so one string serves for both the
  // comparison and the search. If nothing is raised, the fixed text contains neither file name and
  // the searches below fail.
  auto pointOf = [](FakeFileSystem& files) -> std::string {
    try {
      updateRecordFile(files);
    } catch (const RunFailure& failure) {
      return failure.point().address() + " " + failure.point().file();
    }
    return "nothing raised";
  };
  FakeFileSystem missing;
  FakeFileSystem refused;
  refused.addFile("records.txt", recordFile("30", "31", "29"));
  refused.injectFault(Operation::OpenForRewrite, FileError::NoSuchPath);
  FakeFileSystem refusedRead;
  refusedRead.addFile("records.txt", recordFile("30", "31", "29"));
  refusedRead.injectFault(Operation::OpenForUpdate, FileError::NoSuchPath);
  const std::string atRead = pointOf(missing);
  EXPECT_NE(atRead.find("record_update.cpp"), std::string::npos) << atRead;
  // A missing file and an injected missing path are different errors, but both are raised at the
  // one place where the record file is opened for reading. The address therefore depends on the
  // step and not on the error.
  EXPECT_EQ(pointOf(refusedRead), atRead);
  const std::string atRewrite = pointOf(refused);
  EXPECT_NE(atRewrite.find("output_file.cpp"), std::string::npos) << atRewrite;
}

}  // namespace
}  // namespace pitboard

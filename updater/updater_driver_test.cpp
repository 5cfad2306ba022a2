/*
 * Carries out whole updater runs on a faked installation and checks what they leave behind:
 * screen, files, current folder, step line and speaker. The fixture's run() turns a raised
 * RunFailure into its number, so a finished run reads as nullopt and a failed one compares as an
 * integer. A test prepares its files and faults first, runs once, then looks at the state that the
 * driver shared with the fixture. The runs use the default SweepOptions, so the first failure ends
 * the run and later tracks stay as they were.
 */
#include "updater/updater_driver.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "runctl/run_failure.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

// Turns a listed path into the spelling the fake's files have, as "tracks\dover" into
// "tracks/dover". Only the first backslash is replaced, and the path must hold one: find would
// otherwise give npos, an index outside the string.
std::string folderOf(std::string_view path) {
  std::string folder(path);
  folder[folder.find('\\')] = '/';
  return folder;
}

class UpdaterDriverTest : public ::testing::Test {
 protected:
  std::optional<int> run() {
    try {
      UpdaterDriver(*whole_.console, files_, *whole_.speaker, line_).run();
    } catch (const RunFailure& failure) {
      return failure.number();
    }
    return std::nullopt;
  }

  std::string row(int number) const { return whole_.row(number); }

  // Judges by the start of the file alone. The record file must exist, since the optional contents
  // are dereferenced; a test that removes files has to look for them first.
  bool rewritten(std::string_view path) const {
    return files_.contents(folderOf(path) + "/records.txt")->rfind("FASTN Cy\r\n", 0) == 0;
  }

  WholeRun whole_{false, false};
  // These references point into whole_, which is therefore declared, and so built, before them.
  FakeFileSystem& files_ = whole_.files;
  std::unique_ptr<Console>& console_ = whole_.console;
  std::unique_ptr<Speaker>& speaker_ = whole_.speaker;
  StepLine line_;
};

TEST_F(UpdaterDriverTest, FullSweepLeavesTheBannerAndAllDone) {
  ASSERT_EQ(run(), std::nullopt);
  const struct {
    int row;
    const char* text;
    int colour;
  } expected[] = {
      {1, "         `Pitboard'", 10},
      {2, " Vorsel Track Record UpDater", 14},
      {3, "         Version 2.0", 12},
      {4, " Keeps the fastest lap on top", 2},
      {5, " Free to share in any league", 2},
      {6, "", 2},
      {7, "Please wait while track records are being updated...", 3},
      {8, "", 3},
      {9, "All Done!", 15},
  };
  for (const auto& line : expected) {
    EXPECT_EQ(row(line.row), line.text) << line.row;
    // Blank rows have no text whose colour could be checked. Elsewhere column 1 may hold a leading
    // space, which still carries the row's colour.
    if (*line.text) {
      EXPECT_EQ(console_->cell(line.row, 1).foreground, line.colour) << line.row;
    }
  }
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(console_->cursorRow(), 10);
  EXPECT_EQ(console_->cursorColumn(), 1);
  EXPECT_EQ(files_.currentFolder(), "");
  for (const auto path : TrackFolderList) EXPECT_TRUE(rewritten(path)) << path;
  EXPECT_EQ(line_.current(), 30);
}

TEST_F(UpdaterDriverTest, VisitsOnlyTheListedFoldersInListOrder) {
  files_.addFile("tracks/aaa/records.txt", recordFile());
  ASSERT_EQ(run(), std::nullopt);
  std::vector<std::string> visits;
  // Moves back to the parent do not begin with "chdir tracks" and drop out here; substr(6) then
  // cuts off "chdir " and leaves the path as listed.
  for (const auto& entry : files_.log())
    if (entry.rfind("chdir tracks", 0) == 0) visits.push_back(entry.substr(6));
  ASSERT_EQ(visits.size(), TrackFolderList.size());
  for (std::size_t position = 0; position < visits.size(); ++position)
    EXPECT_EQ(visits[position], TrackFolderList[position]);
  EXPECT_EQ(files_.contents("tracks/aaa/records.txt"), recordFile());
}

TEST_F(UpdaterDriverTest, ClosingTonesSoundAsOneToneOfThreeLengths) {
  ASSERT_EQ(run(), std::nullopt);
  speaker_->silence();
  whole_.clock.advance(toneTicks(200));
  // Each tick that sounds at 596 adds one and any other adds nothing, the current tick included.
  std::size_t sounding = 0;
  for (std::int64_t tick = 0; tick <= speaker_->currentTick(); ++tick)
    sounding += speaker_->soundedIn(tick) == 596;
  EXPECT_EQ(sounding, 99u);
}

struct FailureCase {
  const char* name;
  const char* removed;  // from the installation
  std::optional<FakeFileSystem::Operation> faultAt;
  FileError fault;
  int failure;
  int line;
  const char* folderAfter;
  int rewrittenBefore;  // positions before the failing one that are rewritten
};

class UpdaterDriverFailure : public UpdaterDriverTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdaterDriverFailure, EndsAtOnceNamingTheStep) {
  const auto& c = GetParam();
  // An empty name removes nothing, so the cases with an injected fault start from a full
  // installation.
  if (*c.removed) files_.remove(c.removed);
  if (c.faultAt) files_.injectFault(*c.faultAt, c.fault);
  EXPECT_EQ(run(), c.failure);
  EXPECT_EQ(line_.current(), c.line);
  EXPECT_EQ(files_.currentFolder(), c.folderAfter);
  for (int position = 0; position < 16; ++position) {
    const auto path = TrackFolderList[static_cast<std::size_t>(position)];
    // A removed record file has nothing to compare: without tracks/dover position 4 is skipped,
    // and the later positions must still be untouched.
    if (!files_.contents(folderOf(path) + "/records.txt")) continue;
    EXPECT_EQ(rewritten(path), position < c.rewrittenBefore) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterDriverFailure,
    ::testing::Values(FailureCase{"NoTracksFolder", "tracks", std::nullopt, FileError::None,
                                  failure::PathNotFound, 1, "", 0},
                      FailureCase{"FifthTrackMissing", "tracks/dover", std::nullopt,
                                  FileError::None, failure::PathNotFound, 5, "", 4},
                      FailureCase{"RecordFileMissing", "tracks/atlanta/records.txt", std::nullopt,
                                  FileError::None, failure::FileNotFound, 20, "tracks/atlanta", 0},
                      FailureCase{"FolderRefused", "", FakeFileSystem::Operation::ChangeFolder,
                                  FileError::AccessDenied, failure::PathFileAccessError, 1, "", 0},
                      FailureCase{"DriveNotReady", "", FakeFileSystem::Operation::ChangeFolder,
                                  FileError::NotReady, failure::DiskNotReady, 1, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterDriverTest, FailedMoveToTheParentIsInTheRecordUpdatesLine) {
  // The last argument lets one folder change succeed, so the fault meets the move back out of
  // tracks/atlanta and the run stays there.
  files_.injectFault(FakeFileSystem::Operation::ChangeFolder, FileError::NoSuchPath, 1);
  EXPECT_EQ(run(), failure::PathNotFound);
  EXPECT_EQ(line_.current(), 20);
  EXPECT_EQ(files_.currentFolder(), "tracks/atlanta");
}

}  // namespace
}  // namespace pitboard

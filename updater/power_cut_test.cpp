// Sweeps on an in-memory disk that loses its power at every write, flush and
// rename in turn: whatever was flushed survives, and nothing else; and with
// --backup, no record file has its new contents without its backup.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "runctl/run_failure.hpp"
#include "updater/record_update.hpp"
#include "updater/testing/whole_run.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {
namespace {

std::optional<int> sweep(WholeRun& run, bool backup = false) {
  StepLine line;
  SweepOptions options;
  options.update.backup = backup;
  try {
    UpdaterDriver(*run.console, run.files, *run.speaker, line, options).run();
  } catch (const RunFailure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

// Without --backup and with it: then a file with its new contents has its
// old ones in records.bak, exactly, and a backup holds an old file whole or
// nothing.
class PowerCut : public testing::TestWithParam<bool> {};

TEST_P(PowerCut, EveryRecordFileComesBackWholeAndTheNextRunCompletes) {
  const bool backup = GetParam();
  // A write, the flush, the rename and the folder's flush for each file.
  const int stepsPerTrack = backup ? 8 : 4;
  int steps = 0;
  {
    WholeRun whole;
    ASSERT_EQ(sweep(whole, backup), std::nullopt);
    steps = whole.files.durabilitySteps();
  }
  ASSERT_EQ(steps, 16 * stepsPerTrack);
  for (int cut = 0; cut <= steps; ++cut) {
    SCOPED_TRACE("power cut before step " + std::to_string(cut));
    WholeRun whole;
    whole.files.cutPowerBefore(cut);
    const auto failed = sweep(whole, backup);
    EXPECT_EQ(failed.has_value(), whole.files.powerCut());
    whole.files.restorePower();
    // A file whose folder was flushed after its rename, before the cut, has
    // its new contents; every other has its old ones.
    int updated = 0;
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position) {
      const auto contents = whole.files.contents(recordPath(position));
      ASSERT_TRUE(contents == recordFile() || contents == updatedRecordFile())
          << recordPath(position);
      updated += contents == updatedRecordFile();
      std::vector<std::string> entries = {"records.txt"};
      if (const auto kept = whole.files.contents(trackFolder(position) + "/records.bak")) {
        EXPECT_TRUE(backup);
        EXPECT_TRUE(kept == recordFile() || kept->empty()) << *kept;
        entries.insert(entries.begin(), "records.bak");
      }
      if (backup && contents == updatedRecordFile()) {
        EXPECT_EQ(whole.files.contents(trackFolder(position) + "/records.bak"), recordFile());
      }
      EXPECT_EQ(whole.files.entries(trackFolder(position)), entries);
    }
    EXPECT_EQ(updated, cut / stepsPerTrack)
        << "what was flushed before the cut survives, and only that";
    EXPECT_EQ(sweep(whole, backup), std::nullopt);
    EXPECT_EQ(whole.updatedCount(), 16);
  }
}

INSTANTIATE_TEST_SUITE_P(Backup, PowerCut, testing::Bool(),
                         [](const auto& info) { return info.param ? "with" : "without"; });

std::string backupPath(std::size_t position) { return trackFolder(position) + "/records.bak"; }

// A failure part-way through the sweep: the tracks before it are updated
// with their backups, the failing one and those after it keep their files,
// none with a backup of a part of its bytes.
TEST(SweepWithBackup, AFailurePartWayLeavesEveryUpdatedFileWithItsBackup) {
  WholeRun whole;
  whole.files.addFile(recordPath(2), updatedRecordFile());
  // Atlanta to darlingt write their backups and new files (chrltte, in order
  // already, its new file only); dover's backup is the next write.
  whole.files.injectFault(FakeFileSystem::Operation::Write, FileError::DiskFull, 7);
  EXPECT_EQ(sweep(whole, true), failure::DiskFull);
  for (std::size_t position = 0; position < TrackFolderList.size(); ++position) {
    SCOPED_TRACE(recordPath(position));
    const auto record = whole.files.contents(recordPath(position));
    const auto backup = whole.files.contents(backupPath(position));
    if (position == 2) {
      EXPECT_EQ(record, updatedRecordFile());
      EXPECT_EQ(backup, std::nullopt);
    } else if (position < 4) {
      EXPECT_EQ(record, updatedRecordFile());
      EXPECT_EQ(backup, recordFile());
    } else {
      EXPECT_EQ(record, recordFile());
      EXPECT_EQ(backup, std::nullopt);
    }
  }
}

// The folder's flush fails after the replacement: the run ends with the
// device's failure, raised at a step of its own, and the file the report is
// about has its new contents already (they may not survive the cut).
TEST(PowerCutOfOneFile, FailedFolderFlushIsReportedAfterTheReplacement) {
  FakeFileSystem files;
  files.addFile("records.txt", recordFile());
  files.cutPowerBefore(3);  // the write, the flush, the rename; then the folder's flush
  std::optional<RunFailure> raised;
  try {
    updateRecordFile(files);
  } catch (const RunFailure& failure) {
    raised = failure;
  }
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->number(), failure::DeviceIoError);
  EXPECT_TRUE(std::string_view(raised->point().file()).ends_with("output_file.cpp"));
  EXPECT_EQ(files.contents("records.txt"), updatedRecordFile());
}

}  // namespace
}  // namespace pitboard

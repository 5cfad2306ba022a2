// Sweeps on an in-memory disk that loses its power at every write, flush and
// rename in turn: whatever was flushed survives, and nothing else.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "runctl/run_failure.hpp"
#include "updater/record_update.hpp"
#include "updater/testing/whole_run.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {
namespace {

std::optional<int> sweep(WholeRun& run) {
  StepLine line;
  try {
    UpdaterDriver(*run.console, run.files, *run.speaker, line).run();
  } catch (const RunFailure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

TEST(PowerCut, EveryRecordFileComesBackWholeAndTheNextRunCompletes) {
  int steps = 0;
  {
    WholeRun whole;
    ASSERT_EQ(sweep(whole), std::nullopt);
    steps = whole.files.durabilitySteps();
  }
  ASSERT_EQ(steps, 16 * 4) << "a write, the flush, the rename and the folder's flush for each file";
  for (int cut = 0; cut <= steps; ++cut) {
    SCOPED_TRACE("power cut before step " + std::to_string(cut));
    WholeRun whole;
    whole.files.cutPowerBefore(cut);
    const auto failed = sweep(whole);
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
      EXPECT_EQ(whole.files.entries(trackFolder(position)),
                std::vector<std::string>{"records.txt"});
    }
    EXPECT_EQ(updated, cut / 4) << "what was flushed before the cut survives, and only that";
    EXPECT_EQ(sweep(whole), std::nullopt);
    EXPECT_EQ(whole.updatedCount(), 16);
  }
}

// The folder's flush fails after the replacement: the run ends with the
// device's failure, raised at a step of its own, and the file the report is
// about has its new contents already (they may not survive the cut).
TEST(PowerCut, FailedFolderFlushIsReportedAfterTheReplacement) {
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

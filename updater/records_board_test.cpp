/*
 * Runs readRecordsBoard on the sixteen record files of a WholeRun's in-memory disk. The first two
 * tests check what a row holds and that its changes flag follows the file's bytes. The
 * parameterized test makes track 5 alone fail, each case in another way, and expects the failure
 * and its step on that row while the other fifteen are read as usual.
 */
#include "updater/records_board.hpp"

#include <gtest/gtest.h>

#include <string>

#include "updater/testing/disk_damage.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

// The board only ever looks: no operation of the disk's log may write.
void expectNothingWritten(const FakeFileSystem& files) {
  // rfind from position 0 matches only at the start of an entry, so 0 means that the entry begins
  // with a writing operation; a path that contains such a word does not count.
  for (const std::string& entry : files.log())
    for (const char* writing : {"create", "open-rewrite", "write", "commit", "abandon"})
      EXPECT_NE(entry.rfind(writing, 0), 0u) << entry;
}

TEST(RecordsBoard, ReadsEveryTrackAndChangesNothing) {
  WholeRun whole;
  // Bristol already updated; its board row stands as it is.
  whole.files.addFile(recordPath(1), updatedRecordFile());
  const auto board = readRecordsBoard(whole.files);
  ASSERT_EQ(board.size(), 16u);
  for (std::size_t position = 0; position < board.size(); ++position) {
    const BoardRow& row = board[position];
    EXPECT_EQ(row.track, static_cast<int>(position + 1));
    ASSERT_TRUE(row.contents) << position;
    EXPECT_FALSE(row.failure);
    // An updated file has the fastest pair first, and a tie goes to it.
    EXPECT_EQ(row.contents->fastest, position == 1 ? 1 : 3);
    EXPECT_EQ(row.contents->pairs[2].name, "Cy");
    EXPECT_EQ(row.contents->pairs[2].timeText, "29");
    EXPECT_EQ(row.contents->pairs[1].name, "Bob");
    EXPECT_EQ(row.changes, position != 1) << position;
    EXPECT_EQ(*whole.files.contents(recordPath(position)),
              position == 1 ? updatedRecordFile() : recordFile());
  }
  EXPECT_EQ(whole.files.currentFolder(), "");
  EXPECT_EQ(whole.files.openFiles(), 0);
  expectNothingWritten(whole.files);
}

// Both files already have the fastest pair on top, so only the bytes after the ninth line can set
// changes: a tenth line in one, a single 0x1A in the other.
TEST(RecordsBoard, ALineAfterTheNinthIsAChange) {
  WholeRun whole;
  whole.files.addFile(recordPath(0), updatedRecordFile() + "a tenth line\r\n");
  whole.files.addFile(recordPath(2), updatedRecordFile() + "\x1A");
  const auto board = readRecordsBoard(whole.files);
  EXPECT_TRUE(board[0].changes);
  EXPECT_TRUE(board[2].changes);
}

// The fields after number are the expected failedAt: valuesRead counts the values read before the
// failure, and timeLine and timeText name the time that would not convert, or are 0 and empty when
// the failure came earlier.
struct RowFailureCase {
  const char* name;
  DiskDamage damage;  // to track 5, dover
  int number;
  StepAction action;
  int valuesRead;
  bool lineFeed;
  int timeLine;
  const char* timeText;
};

// GoogleTest finds this by its name and prints the case's name in place of its raw bytes.
void PrintTo(const RowFailureCase& c, std::ostream* out) { *out << c.name; }

class RecordsBoardRowFailure : public testing::TestWithParam<RowFailureCase> {};

TEST_P(RecordsBoardRowFailure, ShowsOnItsRowAndTheBoardGoesOn) {
  const RowFailureCase& c = GetParam();
  WholeRun whole;
  c.damage(whole.files);
  const auto board = readRecordsBoard(whole.files);
  ASSERT_EQ(board.size(), 16u);
  for (std::size_t position = 0; position < board.size(); ++position) {
    // Position 4 is track 5, the one row meant to fail.
    if (position == 4) continue;
    EXPECT_TRUE(board[position].contents) << position;
    EXPECT_TRUE(board[position].changes) << position;
  }
  const BoardRow& row = board[4];
  ASSERT_TRUE(row.failure);
  EXPECT_FALSE(row.contents);
  EXPECT_EQ(row.failure->number(), c.number);
  EXPECT_EQ(row.failedAt.track, 5);
  EXPECT_EQ(row.failedAt.action, c.action);
  EXPECT_EQ(row.failedAt.valuesRead, c.valuesRead);
  EXPECT_EQ(row.failedAt.lineFeedInValue, c.lineFeed);
  EXPECT_EQ(row.failedAt.timeLine, c.timeLine);
  EXPECT_EQ(row.failedAt.timeText, c.timeText);
  // This also covers the missing track folder: nothing was entered there, so stepping up twice
  // would be wrong.
  EXPECT_EQ(whole.files.currentFolder(), "");
  EXPECT_EQ(whole.files.openFiles(), 0);
  expectNothingWritten(whole.files);
}

std::string dover() { return recordPath(4); }

INSTANTIATE_TEST_SUITE_P(
    Damage, RecordsBoardRowFailure,
    testing::Values(
        RowFailureCase{"track_folder_missing", [](FakeFileSystem& f) { f.remove(trackFolder(4)); },
                       failure::PathNotFound, StepAction::EnterTrack, 0, false, 0, ""},
        RowFailureCase{"record_file_missing", [](FakeFileSystem& f) { f.remove(dover()); },
                       failure::FileNotFound, StepAction::ReadRecords, 0, false, 0, ""},
        RowFailureCase{"eight_lines",
                       [](FakeFileSystem& f) {
                         // Cutting at NAME3 drops the ninth line and leaves the eighth complete
                         // with its line end.
                         const std::string full = recordFile();
                         f.addFile(dover(), full.substr(0, full.rfind("NAME3")));
                       },
                       failure::InputPastEndOfFile, StepAction::ReadRecords, 8, false, 0, ""},
        RowFailureCase{
            "lines_ended_by_lf_alone",
            [](FakeFileSystem& f) { f.addFile(dover(), withLineFeedsAlone(recordFile())); },
            failure::InputPastEndOfFile, StepAction::ReadRecords, 1, true, 0, ""},
        RowFailureCase{"time_too_large",
                       [](FakeFileSystem& f) { f.addFile(dover(), recordFile("1E39")); },
                       failure::Overflow, StepAction::ReadRecords, 9, false, 4, "1E39"},
        RowFailureCase{"time_with_a_wrong_type_mark",
                       [](FakeFileSystem& f) { f.addFile(dover(), recordFile("28.5%")); },
                       failure::TypeMismatch, StepAction::ReadRecords, 9, false, 4, "28.5%"},
        RowFailureCase{
            "read_refused",
            // Atlanta, bristol, chrltte and darlingt open theirs; dover's
            // open fails.
            failing(FakeFileSystem::Operation::OpenForReading, FileError::AccessDenied, 4),
            failure::PathFileAccessError, StepAction::ReadRecords, 0, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pitboard

// --backup: records.bak holds exactly the old bytes of every file whose
// bytes an update changes, and nothing replaces a record file before its
// backup is in place.

#include "updater/record_backup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runctl/run_failure.hpp"
#include "updater/testing/disk_damage.hpp"
#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

constexpr const char* Record = "records.txt";
constexpr const char* Backup = "records.bak";

std::optional<RunFailure> updateWithBackup(FakeFileSystem& files, StepSubject& subject) {
  try {
    updateRecordFile(files, subject, UpdateOptions{true});
  } catch (const RunFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

struct BackupCase {
  const char* name;
  std::string before;                 // records.txt
  std::optional<std::string> backup;  // records.bak before the update
  std::optional<std::string> after;   // records.bak after it
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

class RecordBackup : public testing::TestWithParam<BackupCase> {};

// Whole blocks, and reads that deliver a few bytes at a time.
TEST_P(RecordBackup, HoldsTheOldBytesOfAChangingFileOnly) {
  const BackupCase& c = GetParam();
  for (const std::size_t readSize : {SIZE_MAX, std::size_t{5}}) {
    FakeFileSystem files;
    files.addFile(Record, c.before);
    if (c.backup) files.addFile(Backup, *c.backup);
    files.limitReadSize(readSize);
    StepSubject subject;
    ASSERT_EQ(updateWithBackup(files, subject), std::nullopt) << readSize;
    EXPECT_EQ(files.contents(Backup), c.after) << readSize;
    const RecordContents read = [&] {
      FakeFileSystem again;
      again.addFile(Record, c.before);
      StepSubject s;
      return readRecordFile(again, s);
    }();
    EXPECT_EQ(files.contents(Record), newRecordContents(read)) << readSize;
    std::vector<std::string> names = {Record};
    if (c.after) names.insert(names.begin(), Backup);
    EXPECT_EQ(files.entries(""), names) << "no side file is left";
    EXPECT_EQ(files.openFiles(), 0);
  }
}

// Lines after the ninth, a 1Ah that ends what the update reads, and bytes
// after it, over several of the reader's blocks.
const std::string longRecordFile = recordFile() + "tenth\r\neleventh\r\n" + std::string(1, '\x1A') +
                                   "after the mark\r\n" + std::string(1200, 'x') +
                                   std::string(3, '\0') + "\r\nlast";

INSTANTIATE_TEST_SUITE_P(
    Files, RecordBackup,
    testing::Values(
        BackupCase{"a_new_pair_on_top", recordFile(), std::nullopt, recordFile()},
        BackupCase{"in_order_already", updatedRecordFile(), std::nullopt, std::nullopt},
        BackupCase{"in_order_keeps_an_earlier_backup", updatedRecordFile(), "earlier", "earlier"},
        BackupCase{"an_earlier_backup_replaced", recordFile(), "earlier", recordFile()},
        // Only the line after the ninth goes; the backup keeps it.
        BackupCase{"a_tenth_line", updatedRecordFile() + "tenth\r\n", std::nullopt,
                   updatedRecordFile() + "tenth\r\n"},
        BackupCase{"lines_ended_by_cr_alone",
                   "FASTN Cy\rFASTT 29\rNAME2 Bob\rTIME2 31\r5\r6\r7\r"
                   "TIME3 29\rNAME3 Cy\r",
                   std::nullopt,
                   "FASTN Cy\rFASTT 29\rNAME2 Bob\rTIME2 31\r5\r6\r7\rTIME3 29\rNAME3 Cy\r"},
        BackupCase{"more_lines_and_bytes_after_an_end_mark", longRecordFile, std::nullopt,
                   longRecordFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordBackup, WithoutTheOptionNothingMoreIsDone) {
  FakeFileSystem plain;
  plain.addFile(Record, recordFile());
  updateRecordFile(plain);
  EXPECT_EQ(plain.entries(""), std::vector<std::string>{Record});
  for (const std::string& entry : plain.log()) EXPECT_EQ(entry.find(Backup), std::string::npos);
}

struct BackupFailureCase {
  const char* name;
  DiskDamage damage;
  std::optional<std::string> backup;  // records.bak before the update
  int number;
  // records.bak afterwards: the earlier one, or none.
  std::optional<std::string> after;
};

void PrintTo(const BackupFailureCase& c, std::ostream* out) { *out << c.name; }

class RecordBackupFailure : public testing::TestWithParam<BackupFailureCase> {};

// The record file is not touched, nor opened for writing, and no part of
// its bytes stands in records.bak.
TEST_P(RecordBackupFailure, StopsTheTrackBeforeAnythingIsReplaced) {
  const BackupFailureCase& c = GetParam();
  FakeFileSystem files;
  files.addFile(Record, recordFile());
  if (c.backup) files.addFile(Backup, *c.backup);
  c.damage(files);
  StepSubject subject;
  const auto failed = updateWithBackup(files, subject);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->number(), c.number);
  EXPECT_EQ(subject.action, StepAction::BackUpRecords);
  EXPECT_EQ(files.contents(Record), recordFile());
  EXPECT_EQ(files.contents(Backup), c.after);
  for (const std::string& entry : files.log())
    EXPECT_NE(entry, std::string("open-rewrite ") + Record) << "the record file was opened";
  EXPECT_EQ(files.openFiles(), 0);
  for (const std::string& name : files.entries("")) EXPECT_NE(name, "records.$$$");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, RecordBackupFailure,
    testing::Values(
        BackupFailureCase{"disk_full_at_its_write", [](FakeFileSystem& f) { f.limitSpace(40); },
                          std::nullopt, failure::DiskFull, std::nullopt},
        BackupFailureCase{"disk_full_keeps_the_earlier_backup",
                          [](FakeFileSystem& f) { f.limitSpace(40); }, "earlier", failure::DiskFull,
                          "earlier"},
        BackupFailureCase{"no_room_for_the_backup_in_the_folder",
                          failing(FakeFileSystem::Operation::OpenForRewrite,
                                  FileError::NoRoomForEntry),
                          std::nullopt, failure::TooManyFiles, std::nullopt},
        // A folder is the one entry that a file cannot take the place of.
        BackupFailureCase{"a_folder_at_its_name", [](FakeFileSystem& f) { f.addFolder(Backup); },
                          std::nullopt, failure::PathFileAccessError, std::nullopt},
        BackupFailureCase{"the_rest_of_the_file_cannot_be_read",
                          // The update's read of its nine lines goes through; the backup's
                          // read of the rest, through the same open file, fails.
                          failing(FakeFileSystem::Operation::Read, FileError::SharingViolation, 1),
                          std::nullopt, failure::PermissionDenied, std::nullopt},
        BackupFailureCase{"its_replacement_refused",
                          failing(FakeFileSystem::Operation::Commit, FileError::DeviceFailure),
                          "earlier", failure::DeviceIoError, "earlier"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another file put in the record file's place while the update reads it (a
// hard link to a file the run may read and its owner may not, say) never
// reaches the backup: the backup holds the bytes of the file read, and the
// update, finding the file replaced, writes nothing over the other one.
TEST(RecordBackup, TakesTheFileReadNotOneThatTookItsNameSince) {
  const std::string other = "not to be copied\r\n" + std::string(700, 's');
  // During the read of the nine lines, and during the backup's read of the
  // rest of the file.
  for (const int read : {0, 1}) {
    FakeFileSystem files;
    files.addFile(Record, recordFile());
    files.callDuring(
        FakeFileSystem::Operation::Read, [&] { files.addFile(Record, other); }, read);
    StepSubject subject;
    const auto failed = updateWithBackup(files, subject);
    ASSERT_TRUE(failed) << read;
    EXPECT_EQ(failed->number(), failure::PermissionDenied) << read;
    EXPECT_EQ(files.contents(Backup), recordFile()) << read;
    EXPECT_EQ(files.contents(Record), other) << read;
    for (const std::string& entry : files.log())
      EXPECT_NE(entry, std::string("open-read ") + Record) << "opened again by its name";
    EXPECT_EQ(files.openFiles(), 0);
  }
}

}  // namespace
}  // namespace pitboard

#include "updater/record_backup.hpp"

#include "runctl/break_check.hpp"
#include "runctl/run_failure.hpp"
#include "updater/output_file.hpp"

namespace pitboard {

// Made before the record file is opened for writing, whose side file has
// the same name as the backup's would.
bool backUpBeforeChange(FileSystem& files, FileHandle record, ValueReader& reader,
                        const std::string& fetched, const RecordContents& contents,
                        StepSubject& subject) {
  breakCheck();
  subject.action = StepAction::BackUpRecords;
  // No copy of a file larger than any record file (a device, a huge hole):
  // the memory for text it would take is not there.
  if (!reader.readToTheEnd()) raiseFailure(failure::OutOfStringSpace);
  if (fetched == newRecordContents(contents)) return false;
  OutputFile backup(files, BackupFileName, record);
  backup.writeText(fetched);
  backup.close();
  return true;
}

}  // namespace pitboard

#include "updater/record_backup.hpp"

#include <array>
#include <cstdint>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "updater/output_file.hpp"

namespace pitboard {

std::string wholeRecordFile(FileSystem& files) {
  FileHandle handle = -1;
  if (const FileError error = files.openForReading(RecordFileName, handle);
      error != FileError::None)
    raiseFileFailure(error, FileStep::OpenForReading);
  std::string bytes;
  std::array<std::uint8_t, 4096> block{};
  for (;;) {
    std::size_t delivered = 0;
    const FileError error = files.read(handle, block, delivered);
    if (error != FileError::None) {
      static_cast<void>(files.close(handle));  // the read's error is the one to tell
      raiseFileFailure(error, FileStep::Access);
    }
    if (delivered == 0) break;
    bytes.append(reinterpret_cast<const char*>(block.data()), delivered);
  }
  if (const FileError error = files.close(handle); error != FileError::None)
    raiseFileFailure(error, FileStep::Access);
  return bytes;
}

// Made before the record file is opened for writing, whose side file has
// the same name as the backup's would.
void backUpBeforeChange(FileSystem& files, const RecordContents& contents, StepSubject& subject) {
  breakCheck();
  subject.action = StepAction::BackUpRecords;
  const std::string old = wholeRecordFile(files);
  if (old == newRecordContents(contents)) return;
  OutputFile backup(files, BackupFileName);
  backup.writeText(old);
  backup.close();
}

}  // namespace pitboard

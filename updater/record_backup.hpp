#pragma once
// --backup: a record file's old contents kept beside it before an update
// changes its bytes.

#include <string>

#include "platform/files/file_system.hpp"
#include "runctl/step_subject.hpp"
#include "updater/record_update.hpp"

namespace pitboard {

// An 8.3 name, so that DOS, and an emulator's drive, see it too.
inline constexpr const char* BackupFileName = "records.bak";

// The record file of the current folder as it is on disk, every byte, also
// what follows its ninth line. Raises RunFailure when it cannot be read.
std::string wholeRecordFile(FileSystem& files);

// Where writing `contents` would change the record file's bytes, its old
// bytes go to BackupFileName beside it, in place of an earlier backup, made
// as the record file's new contents are: a side file, written and flushed,
// then put in place, and the folder flushed. Raises RunFailure, with the
// subject's action BackUpRecords, when it cannot be made; nothing has been
// written to the record file then.
void backUpBeforeChange(FileSystem& files, const RecordContents& contents, StepSubject& subject);

}  // namespace pitboard

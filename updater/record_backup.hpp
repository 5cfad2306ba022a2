#pragma once
// --backup: a record file's old contents kept beside it before an update
// changes its bytes.

#include <string>

#include "platform/files/file_system.hpp"
#include "runctl/step_subject.hpp"
#include "updater/record_update.hpp"
#include "updater/value_reader.hpp"

namespace pitboard {

// An 8.3 name, so that DOS, and an emulator's drive, see it too.
inline constexpr const char* BackupFileName = "records.bak";

// Where writing `contents` would change the record file's bytes, its old
// bytes go to BackupFileName beside it, made as the record file's new
// contents are: a side file with the record file's owner, group and mode,
// written and flushed, then put in place of whatever stood at that name (an
// earlier backup, or a link, a pipe or a file of another user's, none of
// them opened or followed), and the folder flushed. `record` is the update's
// open record file. The old bytes are those that
// `reader` has fetched into `fetched` from the update's own open file and
// the rest of that file, which it reads to the end first; the file is never
// opened again by its name. Raises RunFailure, with the subject's action
// BackUpRecords, when it cannot be made; nothing has been written to the
// record file then.
// Whether it wrote records.bak (not where the bytes stay as they are).
bool backUpBeforeChange(FileSystem& files, FileHandle record, ValueReader& reader,
                        const std::string& fetched, const RecordContents& contents,
                        StepSubject& subject);

}  // namespace pitboard

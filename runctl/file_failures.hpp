#pragma once
// The one table from what the file system said to the failure that ends the
// run. The same error means different failures at different steps (a
// missing name is "Path not found" for a folder change, "File not found" for
// an open), so each raise names its step.

#include "platform/files/file_system.hpp"
#include "runctl/break_check.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {

enum class FileStep {
  ChangeFolder,    // 75 when access is refused, 67 no free handle, 76 for any other refusal
  OpenForReading,  // 76 no such path, 70 sharing or lock, 75 refused, 67 no free handle, 53 the
                   // rest
  OpenForWriting,  // as for reading, but 53 only for a missing file, 67 the rest
  Access,          // a read, write or close: 61 disk full, 70 sharing or lock, 75 the rest
  FolderFlush,     // the flush of a folder after a file in it was replaced: as Access
};

// Whether `error` is one of the device's own errors (a write-protected disk,
// a drive not ready, a media error...), each with one failure at every step.
[[nodiscard]] bool isDeviceError(FileError error);
// Another program holds the file: a sharing or a lock violation, or a save
// of its own under way or made meanwhile.
[[nodiscard]] bool isSharingOrLock(FileError error);
// Another program is saving the file, or saved it while it was replaced.
[[nodiscard]] bool isAnotherProgramsSave(FileError error);
// Whether failure `number` is a device error's other than a write-protected
// disk's (whose "Permission denied" a file held by another program shares):
// the disk or the drive is what to look at.
[[nodiscard]] bool isDeviceFailure(int number);

// The failure for `error` (not FileError::None) met at `step`. Errors of the
// device itself give the same failure at every step.
[[nodiscard]] int fileFailure(FileError error, FileStep step);

// Raises that failure at the caller's point. A call that a stop signal
// interrupted is the break instead, taken here.
[[noreturn]] inline void raiseFileFailure(FileError error, FileStep step,
                                          FailingPoint point = FailingPoint::here()) {
  if (error == FileError::Interrupted) breakCheck();
  throw RunFailure(fileFailure(error, step), point, error);
}

}  // namespace pitboard

/*
 * Turns a file system error into a raised failure, device errors first because each switch's
 * default would otherwise give them an ordinary file failure.
 */
#include "updater/file_failures.hpp"

#include "runctl/device_errors.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {

void raiseOpenFailure(FileError error, int otherwise) {
  raiseIfDeviceError(error);
  switch (error) {
    case FileError::NoSuchPath: raiseFailure(failure::PathNotFound);
    case FileError::SharingViolation:
    case FileError::LockViolation: raiseFailure(failure::PermissionDenied);
    case FileError::AccessDenied: raiseFailure(failure::PathFileAccessError);
    // A missing file, unlike a missing path, ends here and takes the caller's number.
    default: raiseFailure(otherwise);
  }
}

void raiseAccessFailure(FileError error) {
  raiseIfDeviceError(error);
  switch (error) {
    case FileError::None:  // fewer bytes stored than asked, with no error
    case FileError::DiskFull: raiseFailure(failure::DiskFull);
    case FileError::SharingViolation:
    case FileError::LockViolation: raiseFailure(failure::PermissionDenied);
    // AccessDenied ends here too, with 75 as for an open.
    default: raiseFailure(failure::PathFileAccessError);
  }
}

}  // namespace pitboard

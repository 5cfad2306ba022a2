#include "runctl/file_failures.hpp"

namespace pitboard {

namespace {

// The device-error table: no question is ever put to the user.
int deviceFailure(FileError error) {
  switch (error) {
    case FileError::WriteProtected:
      return failure::PermissionDenied;
    case FileError::UnknownUnit:
      return failure::DeviceUnavailable;
    case FileError::WriteFault:
      return failure::DeviceFault;
    case FileError::NotReady:
      return failure::DiskNotReady;
    case FileError::UnknownMedia:
      return failure::DiskMediaError;
    default:
      return failure::DeviceIoError;
  }
}

bool isSharingOrLock(FileError error) {
  return error == FileError::SharingViolation || error == FileError::LockViolation;
}

int openFailure(FileError error, int otherwise) {
  if (error == FileError::NoSuchPath) return failure::PathNotFound;
  if (isSharingOrLock(error)) return failure::PermissionDenied;
  if (error == FileError::AccessDenied) return failure::PathFileAccessError;
  // An existing file that cannot be opened for want of a handle is no
  // missing file.
  if (error == FileError::NoFreeHandle) return failure::TooManyFiles;
  return otherwise;
}

}  // namespace

int fileFailure(FileError error, FileStep step) {
  if (isDeviceError(error)) return deviceFailure(error);
  // Met only when no break was waiting to be taken instead.
  if (error == FileError::Interrupted) return failure::DeviceIoError;
  switch (step) {
    case FileStep::ChangeFolder:
      if (error == FileError::NoFreeHandle) return failure::TooManyFiles;
      return error == FileError::AccessDenied ? failure::PathFileAccessError
                                              : failure::PathNotFound;
    case FileStep::OpenForReading:
      return openFailure(error, failure::FileNotFound);
    case FileStep::OpenForWriting:
      return error == FileError::NoSuchFile ? failure::FileNotFound
                                            : openFailure(error, failure::TooManyFiles);
    case FileStep::Access:
    case FileStep::FolderFlush:
      if (error == FileError::None || error == FileError::DiskFull) return failure::DiskFull;
      return isSharingOrLock(error) ? failure::PermissionDenied : failure::PathFileAccessError;
  }
  return failure::DeviceIoError;
}

}  // namespace pitboard

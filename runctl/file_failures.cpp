#include "runctl/file_failures.hpp"

#include <algorithm>
#include <iterator>

namespace pitboard {

namespace {

// The device's own errors, the one list of them, with their failures: the
// same at every step, and no question is ever put to the user.
struct DeviceErrorFailure {
  FileError error;
  int number;
};
constexpr DeviceErrorFailure DeviceFailures[] = {
    {FileError::WriteProtected, failure::PermissionDenied},
    {FileError::UnknownUnit, failure::DeviceUnavailable},
    {FileError::NotReady, failure::DiskNotReady},
    {FileError::UnknownMedia, failure::DiskMediaError},
    {FileError::WriteFault, failure::DeviceFault},
    {FileError::DeviceFailure, failure::DeviceIoError},
};

const DeviceErrorFailure* deviceFailureOf(FileError error) {
  for (const DeviceErrorFailure& device : DeviceFailures)
    if (device.error == error) return &device;
  return nullptr;
}

bool refusesAccess(FileError error) {
  return error == FileError::AccessDenied || error == FileError::UntrustedLink ||
         error == FileError::NotARegularFile || error == FileError::ReadOnlyFile ||
         error == FileError::OthersReadOnlyFile || error == FileError::FolderDeniesNewFile ||
         error == FileError::OthersFolderDeniesNewFile;
}

int openFailure(FileError error, int otherwise) {
  if (error == FileError::NoSuchPath || error == FileError::LinkLoop) return failure::PathNotFound;
  if (isSharingOrLock(error)) return failure::PermissionDenied;
  // A link that is not followed, or no file to be read or replaced there,
  // refuses the access as a permission would.
  if (refusesAccess(error)) return failure::PathFileAccessError;
  // An existing file that cannot be opened for want of a handle is no
  // missing file.
  if (error == FileError::NoFreeHandle) return failure::TooManyFiles;
  return otherwise;
}

}  // namespace

bool isDeviceError(FileError error) { return deviceFailureOf(error) != nullptr; }

bool isSharingOrLock(FileError error) {
  return error == FileError::SharingViolation || error == FileError::LockViolation ||
         isAnotherProgramsSave(error);
}

bool isAnotherProgramsSave(FileError error) {
  return error == FileError::BeingWritten || error == FileError::SavedMeanwhile;
}

bool isDeviceFailure(int number) {
  const auto sameNumber = [number](const DeviceErrorFailure& device) {
    return device.number == number;
  };
  return number != failure::PermissionDenied &&
         std::any_of(std::begin(DeviceFailures), std::end(DeviceFailures), sameNumber);
}

int fileFailure(FileError error, FileStep step) {
  if (const DeviceErrorFailure* device = deviceFailureOf(error)) return device->number;
  // Met only when no break was waiting to be taken instead.
  if (error == FileError::Interrupted) return failure::DeviceIoError;
  switch (step) {
    case FileStep::ChangeFolder:
      if (error == FileError::NoFreeHandle) return failure::TooManyFiles;
      return refusesAccess(error) ? failure::PathFileAccessError : failure::PathNotFound;
    case FileStep::OpenForReading:
      return openFailure(error, failure::FileNotFound);
    case FileStep::OpenForWriting:
      return error == FileError::NoSuchFile ? failure::FileNotFound
                                            : openFailure(error, failure::TooManyFiles);
    case FileStep::Access:
    case FileStep::FolderFlush:
      if (error == FileError::DiskFull) return failure::DiskFull;
      return isSharingOrLock(error) ? failure::PermissionDenied : failure::PathFileAccessError;
  }
  return failure::DeviceIoError;
}

}  // namespace pitboard

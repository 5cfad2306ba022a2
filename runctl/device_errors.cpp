/*
 * Turns a device error into its failure number and raises it at the caller's point; any other
 * error passes through without effect.
 */
#include "runctl/device_errors.hpp"

namespace pitboard {

int deviceErrorFailure(FileError error) {
  switch (error) {
    case FileError::SharingViolation:
    case FileError::LockViolation:
    case FileError::WriteProtected: return failure::PermissionDenied;
    case FileError::UnknownUnit: return failure::DeviceUnavailable;
    case FileError::WriteFault: return failure::DeviceFault;
    case FileError::NotReady: return failure::DiskNotReady;
    case FileError::UnknownMedia: return failure::DiskMediaError;
    // Any error without a case above lands here, so raiseIfDeviceError checks isDeviceError first.
    default: return failure::DeviceIoError;
  }
}

void raiseIfDeviceError(FileError error, FailingPoint point) {
  if (isDeviceError(error)) raiseFailure(deviceErrorFailure(error), point);
}

}  // namespace pitboard

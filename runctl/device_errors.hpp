#pragma once
// Errors of the device itself become the same failures wherever they are met
// (a folder change, an open, a read, a write, a close); no question is ever
// put to the user.

#include "platform/file_system.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {

// The failure number for a device error (isDeviceError(error) holds).
int deviceErrorFailure(FileError error);

// Raises the device error's failure when `error` is one; returns otherwise.
void raiseIfDeviceError(FileError error, FailingPoint point = FailingPoint::here());

}  // namespace pitboard

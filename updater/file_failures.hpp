#pragma once
// The failures of the record file's operations, chosen by what the file
// system said.

#include "platform/file_system.hpp"

namespace pitboard {

// An open that failed: a device error's failure, 76 for a missing path, 70
// for a sharing or lock violation, 75 when access was refused, and
// `otherwise` (53 for an open for reading, 67 for writing) for the rest.
[[noreturn]] void raiseOpenFailure(FileError error, int otherwise);

// A read, write or close that failed: a device error's failure, 61 when the
// disk is full, 70 for a sharing or lock violation, 75 for the rest.
[[noreturn]] void raiseAccessFailure(FileError error);

}  // namespace pitboard

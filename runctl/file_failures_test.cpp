/*
 * Checks the path from a file error to the failure that ends the run. The first two tests call the
 * pure lookups: error and step to a number, then which errors and numbers count as the device's.
 * The last two go through raiseFileFailure, which first gives a waiting break the chance to be
 * taken and otherwise throws RunFailure with the caller's file and line.
 */
#include "runctl/file_failures.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace pitboard {
namespace {

// The same error changes with the step: NoSuchFile gives 76 for a folder change, 53 for an open
// and 75 for an access. NoRoomForEntry has no rule of its own, so an open for writing falls back
// to its default, 67. Interrupted has no step of its own either and gives 57 at whichever step it
// is met.
TEST(FileFailures, OneTableForEveryStep) {
  using enum FileStep;
  const struct {
    FileError error;
    FileStep step;
    int failure;
  } cases[] = {
      {FileError::AccessDenied, ChangeFolder, failure::PathFileAccessError},
      {FileError::NoSuchFile, ChangeFolder, failure::PathNotFound},
      {FileError::NoSuchPath, ChangeFolder, failure::PathNotFound},
      {FileError::NoSuchFile, OpenForReading, failure::FileNotFound},
      {FileError::NoFreeHandle, ChangeFolder, failure::TooManyFiles},
      {FileError::NoFreeHandle, OpenForReading, failure::TooManyFiles},
      {FileError::NoSuchPath, OpenForReading, failure::PathNotFound},
      {FileError::AccessDenied, OpenForReading, failure::PathFileAccessError},
      {FileError::SharingViolation, OpenForReading, failure::PermissionDenied},
      {FileError::LockViolation, OpenForWriting, failure::PermissionDenied},
      {FileError::NoSuchFile, OpenForWriting, failure::FileNotFound},
      {FileError::NoFreeHandle, OpenForWriting, failure::TooManyFiles},
      {FileError::NoRoomForEntry, OpenForWriting, failure::TooManyFiles},
      {FileError::AccessDenied, OpenForWriting, failure::PathFileAccessError},
      {FileError::DiskFull, Access, failure::DiskFull},
      {FileError::SharingViolation, Access, failure::PermissionDenied},
      {FileError::NoSuchFile, Access, failure::PathFileAccessError},
      // Errors of the device are the same failure wherever they are met.
      {FileError::WriteProtected, ChangeFolder, failure::PermissionDenied},
      {FileError::UnknownUnit, OpenForReading, failure::DeviceUnavailable},
      {FileError::WriteFault, Access, failure::DeviceFault},
      {FileError::NotReady, OpenForWriting, failure::DiskNotReady},
      {FileError::UnknownMedia, Access, failure::DiskMediaError},
      {FileError::DeviceFailure, ChangeFolder, failure::DeviceIoError},
      // An interrupted call with no break waiting.
      {FileError::Interrupted, OpenForReading, failure::DeviceIoError},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fileFailure(c.error, c.step), c.failure)
        << describe(c.error) << " at step " << static_cast<int>(c.step);
}

// The failures after which the disk or the drive is to be looked at: every
// device error's but the write-protected disk's, which a file held by
// another program shares.
TEST(FileFailures, DeviceFailuresAreTheDeviceErrorsFailures) {
  for (const FileError error :
       {FileError::UnknownUnit, FileError::NotReady, FileError::UnknownMedia, FileError::WriteFault,
        FileError::DeviceFailure}) {
    EXPECT_TRUE(isDeviceError(error)) << describe(error);
    EXPECT_TRUE(isDeviceFailure(fileFailure(error, FileStep::Access))) << describe(error);
  }
  // WriteProtected stands outside the loop above because it is a device error whose number, 70,
  // isDeviceFailure turns down; the last loop checks that number.
  EXPECT_TRUE(isDeviceError(FileError::WriteProtected));
  for (const FileError error : {FileError::None, FileError::NoSuchFile, FileError::AccessDenied,
                                FileError::LockViolation, FileError::DiskFull})
    EXPECT_FALSE(isDeviceError(error)) << describe(error);
  for (const int number : {failure::PermissionDenied, failure::DiskFull, failure::FileNotFound,
                           failure::PathFileAccessError})
    EXPECT_FALSE(isDeviceFailure(number)) << number;
}

TEST(FileFailures, RaisedAtTheCallersPoint) {
  // Must equal the line of the raising call, two lines further on; putting a line between them
  // breaks the test.
  const int line = __LINE__ + 2;
  try {
    // The point is a default argument, evaluated where the call stands, so it names this file and
    // not the header that throws.
    raiseFileFailure(FileError::NoSuchFile, FileStep::OpenForReading);
  } catch (const RunFailure& raised) {
    EXPECT_EQ(raised.number(), failure::FileNotFound);
    EXPECT_TRUE(std::string_view(raised.point().file()).ends_with("file_failures_test.cpp"));
    EXPECT_EQ(raised.point().line(), line);
    return;
  }
  ADD_FAILURE() << "nothing raised";
}

// A call that a stop signal interrupted ends the run with the break, at the
// step that was under way, whatever step it was.
TEST(FileFailures, InterruptedCallTakesTheWaitingBreak) {
  for (const FileStep step : {FileStep::ChangeFolder, FileStep::OpenForReading, FileStep::Access}) {
    // Each round starts with no request, so the break thrown can only come from the stop asked for
    // in that round.
    break_requests::reset();
    break_requests::requestStop(15);
    // The waiting break is taken before the error is looked up, so BreakTaken leaves in place of a
    // RunFailure with 57.
    EXPECT_THROW(raiseFileFailure(FileError::Interrupted, step), BreakTaken)
        << static_cast<int>(step);
  }
  // No fixture clears the flags here, and they would otherwise stay set for later tests in the
  // same process.
  break_requests::reset();
}

}  // namespace
}  // namespace pitboard

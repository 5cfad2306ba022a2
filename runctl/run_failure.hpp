#pragma once
// A failure of the run: a number from 1 to 255 that selects a text of the
// message catalogue, and the point in the program's code where it was raised.
// Raising one abandons the current step; only the run's top level takes it.

#include <cstdint>
#include <string>

#include "platform/files/file_system.hpp"

namespace pitboard {

// The failure numbers of the catalogue's table. DeviceTimeout, OutOfPaper,
// BadRecordNumber and AdvancedFeatureUnavailable stand in it with their
// texts, though nothing in this system raises them.
namespace failure {
inline constexpr int IllegalFunctionCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int TypeMismatch = 13;
inline constexpr int OutOfStringSpace = 14;
inline constexpr int DeviceTimeout = 24;
inline constexpr int DeviceFault = 25;
inline constexpr int OutOfPaper = 27;
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIoError = 57;
inline constexpr int DiskFull = 61;
inline constexpr int InputPastEndOfFile = 62;
inline constexpr int BadRecordNumber = 63;
inline constexpr int TooManyFiles = 67;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int PermissionDenied = 70;
inline constexpr int DiskNotReady = 71;
inline constexpr int DiskMediaError = 72;
inline constexpr int AdvancedFeatureUnavailable = 73;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
}  // namespace failure

// Where a failure was raised, as the source file and line of the raising
// call. It stays the same from build to build and wherever the program is
// loaded, so a report can be matched to the code.
class FailingPoint {
 public:
  static constexpr FailingPoint here(const char* file = __builtin_FILE(),
                                     int line = __builtin_LINE()) {
    return FailingPoint(file, line);
  }
  constexpr FailingPoint(const char* file, int line) : file_(file), line_(line) {}

  const char* file() const { return file_; }
  int line() const { return line_; }
  // "SSSS:OOOO": a 16-bit number of the source file's name and the line.
  std::string address() const;

 private:
  const char* file_;
  int line_;
};

class RunFailure final {
 public:
  explicit RunFailure(int number, FailingPoint point = FailingPoint::here(),
                      FileError cause = FileError::None)
      : number_(number), point_(point), cause_(cause) {}

  int number() const { return number_; }
  const FailingPoint& point() const { return point_; }
  // What the file system said, for a failure that comes from it; None for
  // the others. The report does not show it; the plain messages after it
  // do.
  FileError cause() const { return cause_; }

 private:
  int number_;
  FailingPoint point_;
  FileError cause_;
};

[[noreturn]] inline void raiseFailure(int number, FailingPoint point = FailingPoint::here()) {
  throw RunFailure(number, point);
}

}  // namespace pitboard

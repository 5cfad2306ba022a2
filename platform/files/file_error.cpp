/*
 * Maps a FileError to a fixed English phrase through a single switch, one phrase per enumerator.
 * It keeps no state and allocates nothing, so it can be called at any point, also while a failure
 * is being handled.
 */
#include "platform/files/file_system.hpp"

namespace pitboard {

// The result points to a string literal, which lives as long as the program: callers may keep the
// pointer and must not free it.
const char* describe(FileError error) {
  // Without a default label, a compiler that checks enum switches can warn when a new enumerator
  // has no phrase here.
  switch (error) {
    case FileError::None:
      return "no error";
    case FileError::NoSuchFile:
      return "no such file";
    case FileError::NoSuchPath:
      return "no such path";
    case FileError::AccessDenied:
      return "access denied";
    case FileError::SharingViolation:
      return "sharing violation";
    case FileError::LockViolation:
      return "lock violation";
    case FileError::NoFreeHandle:
      return "no free handle";
    case FileError::NoRoomForEntry:
      return "no room for a folder entry";
    case FileError::DiskFull:
      return "disk full";
    case FileError::UntrustedLink:
      return "link of another owner";
    case FileError::Interrupted:
      return "interrupted by a stop";
    case FileError::NotARegularFile:
      return "not a regular file";
    case FileError::LinkLoop:
      return "a loop of symbolic links";
    case FileError::BeingWritten:
      return "being written by another program";
    case FileError::SavedMeanwhile:
      return "saved by another program meanwhile";
    case FileError::ReadOnlyFile:
      return "read-only file";
    case FileError::OthersReadOnlyFile:
      return "read-only file of another user";
    case FileError::FolderDeniesNewFile:
      return "folder denies a new file";
    case FileError::OthersFolderDeniesNewFile:
      return "folder of another user denies a new file";
    case FileError::WriteProtected:
      return "write-protected disk";
    case FileError::UnknownUnit:
      return "unknown unit";
    case FileError::NotReady:
      return "drive not ready";
    case FileError::UnknownMedia:
      return "unknown media";
    case FileError::WriteFault:
      return "write fault";
    case FileError::DeviceFailure:
      return "device error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; without it
  // the function would end with no result.
  return "unknown error";
}

}  // namespace pitboard

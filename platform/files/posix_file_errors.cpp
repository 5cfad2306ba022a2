/*
 * Turns the error numbers met by file calls into FileError values, with a stricter reading for
 * each stage of a rewrite. sideFileError() handles its own cases and passes the rest to
 * creationError(), which passes on to rewriteError() and that to fileErrorFromErrno(). The same
 * number can thus end differently: ENOSPC is DiskFull from a plain write but NoRoomForEntry when a
 * file is being created.
 */
#include "platform/files/posix_file_errors.hpp"

#include <cerrno>

#include "platform/files/posix_system_calls.hpp"

namespace pitboard {

// `kind` matters for ENOENT alone. A number not listed, such as EIO, becomes DeviceFailure.
FileError fileErrorFromErrno(int error, NameKind kind) {
  switch (error) {
    case 0:
      return FileError::None;
    case posix::UntrustedLinkError:
      return FileError::UntrustedLink;
    case posix::SavedMeanwhileError:
      return FileError::SavedMeanwhile;
    case posix::BeingWrittenError:
      return FileError::BeingWritten;
    case posix::NotARegularFileError:
      return FileError::NotARegularFile;
    case ENOENT:
      return kind == NameKind::File ? FileError::NoSuchFile : FileError::NoSuchPath;
    case ENOTDIR:
    case ENAMETOOLONG:
      return FileError::NoSuchPath;
    case ELOOP:
      return FileError::LinkLoop;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return FileError::AccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FileError::SharingViolation;
    case EAGAIN:
      return FileError::LockViolation;
    case EMFILE:
    case ENFILE:
      return FileError::NoFreeHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::DiskFull;
    case EROFS:
      return FileError::WriteProtected;
    case ENXIO:
    case ENODEV:
      return FileError::UnknownUnit;
    case EINTR:
      return FileError::Interrupted;
    case posix::NoMediumError:
      return FileError::NotReady;
    case posix::UnknownMediumError:
      return FileError::UnknownMedia;
    default:
      return FileError::DeviceFailure;
  }
}

FileError rewriteError(int error) {
  if (error == EWOULDBLOCK) return FileError::LockViolation;
  if (error == EISDIR) return FileError::AccessDenied;
  // Folder makes ENOENT come out as NoSuchPath instead of NoSuchFile.
  return fileErrorFromErrno(error, NameKind::Folder);
}

FileError creationError(int error) {
  return (error == ENOSPC || error == EDQUOT) ? FileError::NoRoomForEntry : rewriteError(error);
}

FileError sideFileError(int error) {
  // The side file is made in a folder that was entered: a refusal is the
  // folder's own write right, and EISDIR a folder that stands at its name.
  if (error == EACCES) return FileError::FolderDeniesNewFile;
  // Both checks must precede creationError(), which would turn EACCES and EISDIR alike into
  // AccessDenied.
  if (error == EISDIR) return FileError::NotARegularFile;
  return creationError(error);
}

}  // namespace pitboard

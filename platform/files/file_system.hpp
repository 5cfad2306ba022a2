#pragma once
// Folders and files as the record sweep needs them, in the system's own
// terms. The logic reaches the disk only through this interface.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pitboard {

// What went wrong with a folder or file operation: never to be dropped
// unlooked at. (clang-format takes the attribute for a declaration.)
// clang-format off
enum class [[nodiscard]] FileError : std::uint8_t {
  None,
  NoSuchFile,        // the name is not in the folder
  NoSuchPath,        // a folder on the way is missing, or the path is not valid
  AccessDenied,      // refused: read-only file, no permission, a folder in place of a file
  SharingViolation,  // another program holds the file in a way that denies this access
  LockViolation,     // another program holds a lock on the file
  NoFreeHandle,      // no file handle left
  NoRoomForEntry,    // the folder cannot take a new entry
  DiskFull,          // the disk (or the file size limit) took fewer bytes than asked
  UntrustedLink,     // a symbolic link whose owner is neither root nor the owner of its target
  Interrupted,       // a stop signal came while the call waited; nothing was done
  NotARegularFile,   // a folder, a pipe or a device where a file is wanted
  LinkLoop,          // a loop of symbolic links on the way
  BeingWritten,      // another program is writing the file at this moment
  SavedMeanwhile,    // another program saved the file while it was being replaced; its save stands
  ReadOnlyFile,      // the file may be read, but its own rights (or attribute) forbid a write
  OthersReadOnlyFile,   // the same, of another user's file, whose rights only its owner can change
  FolderDeniesNewFile,  // the folder's rights do not let a new file (the side file) be made in it
  OthersFolderDeniesNewFile,  // the same, of another user's folder
  // Errors of the device itself.
  WriteProtected,
  UnknownUnit,
  NotReady,
  UnknownMedia,
  WriteFault,
  DeviceFailure,  // any other device error
};
// clang-format on

// A short English name of the error, for diagnostics and test output.
const char* describe(FileError error);

using FileHandle = int;

// Contracts:
// - Names are single names in the current folder; paths are relative to the
//   current folder with "\" between names and ".." for the parent. Names are
//   found without regard to letter case: an entry that matches exactly wins,
//   otherwise the first in byte order of those that match without regard to
//   case.
// - A failed operation changes nothing on disk unless its comment says so.
// - At most a few files are open at once; a handle is valid until it is
//   closed, committed or abandoned.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The named folder becomes the current folder. On failure the current
  // folder stays as it was.
  virtual FileError changeFolder(std::string_view path) = 0;

  // Opens an existing file for reading. A symbolic link is followed only
  // where its owner is root or the owner of the file it leads to (otherwise
  // UntrustedLink, and nothing is read through it). Only a file on a disk is
  // opened: a pipe or a device, which could hold the caller up for ever, is
  // NotARegularFile, and is not waited on.
  virtual FileError openForReading(std::string_view name, FileHandle& handle) = 0;
  // Reads up to buffer.size() bytes from the file's current position;
  // `delivered` is 0 at the end of the file.
  virtual FileError read(FileHandle handle, std::span<std::uint8_t> buffer,
                         std::size_t& delivered) = 0;
  // Whether the file open under `handle` may deliver bytes without end: a
  // device or a pipe, where a file on a disk always ends.
  virtual bool mayNeverEnd(FileHandle handle) = 0;
  // Whether the entry `name` of the current folder, looked at and never
  // opened, is such a pipe or device: what an open that was cut short
  // while it waited on it waited for.
  virtual bool nameMayNeverEnd(std::string_view name) = 0;
  // Whether the file open under `handle` changed so lately (in the last two
  // seconds) that another program may be writing it still: a file that
  // ends too early then is one caught half-saved, not a damaged one.
  virtual bool changedLately(FileHandle handle) = 0;
  // Moves the file's position past the run of NUL bytes that starts there
  // where the disk stores none of them (a hole in a sparse file), so that a
  // huge hole takes no time to read; `passed` is how many bytes it held, 0
  // where there is no hole or the system cannot tell. The reads after it
  // deliver what they would have after reading the hole's NUL bytes.
  virtual FileError passHole(FileHandle handle, std::uint64_t& passed) = 0;
  // Closes a file opened for reading (or for update, and not rewritten).
  virtual FileError close(FileHandle handle) = 0;

  // Opens an existing file for reading, to be rewritten later through the
  // same handle (startRewrite): the file read is the file replaced. Another
  // run of this program is kept out from here on, and the open fails with a
  // lock violation while another program holds a lock to write the file.
  // Other programs may still read and write it: what they save meanwhile is
  // seen at commitRewrite. Fails as openForReading would, but that a pipe or
  // a device is read; a file that may be read but not written opens all the
  // same, and startRewrite says why it cannot be written.
  virtual FileError openForUpdate(std::string_view name, FileHandle& handle) = 0;
  // Starts new contents for the file open under `handle` (by openForUpdate).
  // The file itself keeps its old contents, byte for byte, until
  // commitRewrite: the new contents gather in a side file beside it (beside
  // the file a symbolic link leads to), which replaces the file in one step
  // with the old one's owner, permissions and extended attributes. Fails as
  // an open for writing of the file would (read-only file: access denied),
  // and with a lock violation while another writer holds its side file; the
  // handle then stays open for reading until close(). A side file that no
  // writer holds (left by a run that was killed) is cleared; a live one
  // never is.
  virtual FileError startRewrite(FileHandle handle) = 0;
  // Both at once, for a file whose old contents do not matter to the caller.
  FileError openForRewrite(std::string_view name, FileHandle& handle) {
    if (const FileError error = openForUpdate(name, handle); error != FileError::None) return error;
    const FileError error = startRewrite(handle);
    // The start's error is the one to tell.
    if (error != FileError::None) static_cast<void>(close(handle));
    return error;
  }
  // Starts a new file for the name `name` of the current folder, written and
  // put in place as a rewrite's new contents are (write, commitRewrite,
  // abandonRewrite), with the owner, permissions and extended attributes of
  // the file open under `like` (by openForUpdate). Whatever stands at `name`
  // (a file of any owner, a link, a pipe, a device) is never opened, followed
  // or waited on: it is replaced whole at the commit, and a file that was
  // another link to it keeps its contents. A folder there fails the start
  // with NotARegularFile, and nothing is made.
  virtual FileError startNewFile(FileHandle like, std::string_view name, FileHandle& handle) = 0;
  // Appends all the bytes to the new contents, or says why not (DiskFull
  // when the disk took fewer of them); a part taken before a failure stays
  // in the new contents, which the failure drops anyway.
  virtual FileError write(FileHandle handle, std::span<const std::uint8_t> bytes) = 0;
  // Makes the new contents durable and puts them in place of the file, then
  // makes the folder's new entry durable. `replaced` tells whether the file
  // has its new contents: on a failure before the replacement it keeps its
  // old ones and the side file is removed; a failure of the folder's flush
  // comes after it (the new contents are in place but may not survive a
  // power cut). Another program's save is never lost: SavedMeanwhile when the
  // file is no longer the one opened and read, as it was read (another
  // program wrote to it, or put a file of its own in its place, also in the
  // moment of the replacement): what it saved stands, not updated;
  // BeingWritten when a program holds it open for writing: nothing is
  // replaced. A program that saves the file after the replacement saves
  // into the new file. The handle is gone either way.
  virtual FileError commitRewrite(FileHandle handle, bool& replaced) = 0;
  // Drops the new contents: the side file is removed and the file keeps its
  // old contents. Cannot fail; the handle is gone.
  virtual void abandonRewrite(FileHandle handle) = 0;
};

}  // namespace pitboard

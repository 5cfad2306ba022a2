#include "platform/files/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/open_file_table.hpp"
#include "platform/files/posix_file_errors.hpp"
#include "platform/files/posix_folder_names.hpp"
#include "platform/files/posix_folder_walk.hpp"
#include "platform/files/posix_open_file.hpp"
#include "platform/files/posix_replacement.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/files/posix_trusted_open.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard {

namespace {

using posix::Descriptor;
using posix::OpenFile;

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const char* startFolder) : walk_(startFolder, names_) {}

  FileError changeFolder(std::string_view path) override { return walk_.changeFolder(path); }

  FileError openForReading(std::string_view name, FileHandle& handle) override {
    OpenFile file;
    const FileError error = openRecordFile(name, file, FilesOnDisksOnly);
    if (error != FileError::None) return error;
    return keep(file, handle);
  }

  FileError openForUpdate(std::string_view name, FileHandle& handle) override {
    // Read only, whatever comes later: an open for writing would break
    // another program's lease, and the new contents go to the side file.
    OpenFile file;
    file.update = true;
    FileError error = openRecordFile(name, file);
    if (error == FileError::None) error = openByListedName(file);
    if (error == FileError::None)
      error = rewriteError(posix_replacement::lockAgainstOthers(file.old.fd));
    if (error != FileError::None) {
      posix::discard(file);
      return error;
    }
    // The rewrite fails later as an open for writing would, after the
    // reading, as it always did.
    if (::faccessat(file.old.folder, file.old.name.c_str(), W_OK, AT_EACCESS) != 0)
      file.writeRefused = errno == ENOENT ? EACCES : errno;
    file.old.recent = posix::changedWithinAClockTick(file.old.info);
    return keep(file, handle);
  }

  FileError read(FileHandle handle, std::span<std::uint8_t> buffer,
                 std::size_t& delivered) override {
    delivered = 0;
    OpenFile* file = files_.find(handle);
    return file ? posix::readFrom(*file, buffer, delivered) : FileError::NoFreeHandle;
  }

  bool mayNeverEnd(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    return file && posix::mayNeverEnd(*file);
  }

  bool nameMayNeverEnd(std::string_view name) override {
    const int folder = walk_.current();
    std::string found;
    if (folder < 0 || !posix::validName(name) ||
        names_.find(folder, name, NameKind::File, found) != 0)
      return false;
    struct stat info {};
    return ::fstatat(folder, found.c_str(), &info, 0) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
  }

  bool changedLately(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    return file && posix::changedLately(*file);
  }

  FileError passHole(FileHandle handle, std::uint64_t& passed) override {
    passed = 0;
    OpenFile* file = files_.find(handle);
    return file ? posix::passHole(*file, passed) : FileError::NoFreeHandle;
  }

  FileError close(FileHandle handle) override {
    if (!files_.find(handle)) return FileError::NoFreeHandle;
    OpenFile file = files_.take(handle);
    if (file.rewrite) {
      posix::discard(file);
      return FileError::None;
    }
    return posix::closeFile(file);
  }

  FileError startRewrite(FileHandle handle) override {
    OpenFile* found = files_.find(handle);
    if (!found || !found->update || found->rewrite) return FileError::AccessDenied;
    OpenFile& file = *found;
    // The file could be read but not written: that refusal is the open for
    // writing's.
    if (file.writeRefused == EACCES)
      return ownedHere(file.old.info) ? FileError::ReadOnlyFile : FileError::OthersReadOnlyFile;
    if (file.writeRefused != 0) return fileErrorFromErrno(file.writeRefused, NameKind::File);
    file.side.name = sideFileName(file.old.name);
    if (const int error = posix_replacement::startSide(file.old.folder, file.old, file.side);
        error != 0)
      return ofThisUser(sideFileError(error), file.old.folder);
    file.rewrite = true;
    return FileError::None;
  }

  FileError startNewFile(FileHandle like, std::string_view name, FileHandle& handle) override {
    const OpenFile* model = files_.find(like);
    if (!model || !model->update) return FileError::AccessDenied;
    const int folder = walk_.current();
    if (folder < 0) return walk_.folderError();
    if (!posix::validName(name)) return FileError::NoSuchFile;
    // Looked at, never opened: a folder there is the one thing a rename
    // cannot replace.
    struct stat standing {};
    if (::fstatat(folder, std::string(name).c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(standing.st_mode))
      return FileError::NotARegularFile;
    OpenFile file;
    file.newFile = true;
    file.rewrite = true;
    file.old.folder = folder;
    file.old.name = std::string(name);
    file.side.name = sideFileName(name);
    if (const int error = posix_replacement::startSide(folder, model->old, file.side); error != 0)
      return ofThisUser(sideFileError(error), folder);
    return keep(file, handle);
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    std::size_t stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const ssize_t put = ::write(file->side.writer, bytes.data() + stored, bytes.size() - stored);
      if (put < 0) {
        if (errno == EINTR && !stopSignalArrived()) continue;
        return fileErrorFromErrno(errno, NameKind::File);
      }
      if (put == 0) return FileError::DiskFull;
      stored += static_cast<std::size_t>(put);
    }
    return FileError::None;
  }

  FileError commitRewrite(FileHandle handle, bool& replaced) override {
    replaced = false;
    OpenFile* found = files_.find(handle);
    if (!found || !found->rewrite) return FileError::AccessDenied;
    OpenFile file = files_.take(handle);
    const int error = file.newFile
                          ? posix_replacement::putInPlace(file.old.folder, file.side, file.old.name)
                          : posix_replacement::replace(file.old, file.side, replaced);
    replaced = replaced || (file.newFile && error == 0);
    if (error != 0) {
      posix::discard(file);
      return rewriteError(error);
    }
    // The rename is durable only once the folder itself is on the disk.
    const int flushed = flushFolder(file.old.folder);
    posix::discard(file);
    return flushed == 0 ? FileError::None : fileErrorFromErrno(flushed, NameKind::Folder);
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    posix::discard(*file);
    files_.take(handle);
  }

 private:
  // Returns 0 or an errno. Some file systems cannot flush a folder (EINVAL)
  // and keep it all the same; a folder held search-only cannot be flushed
  // (EBADF), nor opened for reading to be: its rename stands unflushed.
  static int flushFolder(int folder) {
    if (::fsync(folder) == 0 || errno == EINVAL) return 0;
    return errno == EBADF ? 0 : errno;
  }

  // Whether this process owns what `info` describes, and so may change its
  // rights itself.
  static bool ownedHere(const struct stat& info) { return info.st_uid == ::geteuid(); }

  // A folder that refuses the side file, told as another user's where this
  // process does not own it.
  static FileError ofThisUser(FileError error, int folder) {
    struct stat info {};
    if (error == FileError::FolderDeniesNewFile && ::fstat(folder, &info) == 0 && !ownedHere(info))
      return FileError::OthersFolderDeniesNewFile;
    return error;
  }

  FileError keep(OpenFile& file, FileHandle& handle) {
    const FileError added = files_.add(file, handle);
    if (added != FileError::None) posix::discard(file);
    return added;
  }

  // Opens the record file `name` of the current folder, found as folder
  // names are, following only trusted links, for reading without waiting
  // (and then as settle says). Reading leaves even the file's access time
  // as it was, where the system lets this process ask for that. Where only
  // files on disks are opened, a pipe or a device is NotARegularFile, found
  // without waiting on it.
  static constexpr bool FilesOnDisksOnly = true;
  FileError openRecordFile(std::string_view name, OpenFile& file, bool onDisksOnly = false) {
    const int folder = walk_.current();
    if (folder < 0) return walk_.folderError();
    if (!posix::validName(name)) return FileError::NoSuchFile;
    std::string found(name);
    posix::Target target;
    struct stat& info = file.old.info;
    int fd = -1;
    const auto open = [&] {
      int opened = posix::openTrusted(folder, found, O_RDONLY | O_NONBLOCK | posix::KeepAccessTime,
                                      target, fd, info);
      if (opened == EPERM && posix::KeepAccessTime != 0)
        opened = posix::openTrusted(folder, found, O_RDONLY | O_NONBLOCK, target, fd, info);
      return opened;
    };
    int error = open();
    if (error == ENOENT) {
      error = names_.find(folder, name, NameKind::File, found);
      if (error == 0) error = open();
    }
    const int at = target.folder >= 0 ? target.folder : folder;
    if (error == 0 && onDisksOnly && !S_ISREG(info.st_mode)) {
      ::close(fd);
      error = posix::NotARegularFileError;
    }
    if (error == 0) error = posix::settle(fd, at, target.name, info);
    if (error != 0) {
      if (target.folder >= 0) ::close(target.folder);
      return fileErrorFromErrno(error, NameKind::File);
    }
    file.old.fd = fd;
    file.old.folder = at;
    file.old.name = std::move(target.name);
    file.linkFolder = target.folder;
    return FileError::None;
  }

  // Where the file system ignores case, "records.txt" opens "RECORDS.TXT";
  // the replacement names the entry as the folder lists it, since some file
  // systems (FAT through FUSE) give the replaced file the name asked for.
  // The file is held open under that name too: FUSE numbers a file by the
  // name it was reached by, and the checks of the replacement compare those
  // numbers.
  FileError openByListedName(OpenFile& file) {
    if (file.linkFolder >= 0 || !posix::mayIgnoreCase(file.old.folder, file.old.name))
      return FileError::None;
    std::string listed;
    if (names_.find(file.old.folder, file.old.name, NameKind::File, listed) != 0 ||
        listed == file.old.name)
      return FileError::None;
    posix::discard(file);
    file.old = posix_replacement::OldFile{};
    return openRecordFile(listed, file);
  }

  posix::FolderNames names_;
  posix::FolderWalk walk_;
  OpenFileTable<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder) {
  return std::make_unique<PosixFileSystem>(startFolder);
}

}  // namespace pitboard

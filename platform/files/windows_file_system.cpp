#include "platform/files/windows_file_system.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/open_file_table.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

namespace {
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;
}  // namespace

FileError fileErrorFromWindows(unsigned long error, NameKind kind) {
  switch (error) {
    case ERROR_SUCCESS:
      return FileError::None;
    case ERROR_FILE_NOT_FOUND:
    // A name that Windows cannot hold is one that is not there.
    case ERROR_INVALID_NAME:
      return kind == NameKind::File ? FileError::NoSuchFile : FileError::NoSuchPath;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return FileError::NoSuchPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileError::NoFreeHandle;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return FileError::AccessDenied;
    case ERROR_SHARING_VIOLATION:
      return FileError::SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileError::LockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case DiskQuotaExceeded:
      return FileError::DiskFull;
    case ERROR_CANNOT_MAKE:
      return FileError::NoRoomForEntry;
    case ERROR_WRITE_PROTECT:
      return FileError::WriteProtected;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return FileError::UnknownUnit;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return FileError::NotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return FileError::UnknownMedia;
    case ERROR_WRITE_FAULT:
      return FileError::WriteFault;
    default:
      return FileError::DeviceFailure;
  }
}

namespace {

// Code page 437 holds a character for every byte, so only the bytes that
// Windows forbids in a name can make a name impossible.
constexpr UINT NameCodePage = 437;

FileError lastError(NameKind kind) { return fileErrorFromWindows(::GetLastError(), kind); }

// One name of a folder in UTF-16, or nothing when Windows cannot hold it:
// control characters, a separator ("/" would split it in two), a drive or
// stream colon, wildcards.
std::optional<std::wstring> wideName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::wstring_view(L"<>:\"/\\|?*").find(static_cast<wchar_t>(c)) != std::wstring_view::npos)
      return std::nullopt;
  }
  const int size = static_cast<int>(name.size());
  const int length =
      ::MultiByteToWideChar(NameCodePage, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(NameCodePage, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), length);
  return wide;
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
  return folder.ends_with(L'\\') ? folder + name : folder + L'\\' + name;
}

// Windows' own form of an absolute path ("C:\a\b", "\\server\share\a"),
// "." and ".." resolved; empty when it has none.
std::wstring absolutePath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  return full;
}

// The path as the system calls take it: with the "\\?\" prefix that lifts the
// limit of 260 characters and passes each name as it is.
std::wstring systemPath(const std::wstring& absolute) {
  if (absolute.starts_with(L"\\\\?\\")) return absolute;
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// The side file beside a record file: its name with the extension replaced by
// "$$$", a name that fits the 8.3 names of a DOS disk.
std::wstring sideFileName(const std::wstring& name) {
  return name.substr(0, name.rfind(L'.')) + L".$$$";
}

// The name of the entry as the disk spells it (capitals and all), which the
// replacement keeps; `name` itself when the folder will not say.
std::wstring nameOnDisk(const std::wstring& folder, const std::wstring& name) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(systemPath(joined(folder, name)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return name;
  ::FindClose(search);
  return found.cFileName;
}

// Another program's byte-range lock that would conflict with one of this
// kind: found by trying to take it for a moment.
bool lockedByAnother(HANDLE file, bool exclusive) {
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

// What a replacement keeps of the old file's attributes (read-only never
// comes to it: such a file is refused).
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;  // the side file of a rewrite
  bool rewrite = false;
  std::wstring target;  // the record file, by the name the disk gives it
  std::wstring side;    // the side file holding the new contents
  // The record file: read from, and held open until the replacement so that
  // no other program may write it meanwhile (it may still read it, and the
  // replacement may delete it).
  HANDLE original = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION originalInfo{};
  bool update = false;
  FileError writeRefused = FileError::None;  // why it may only be read
};

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` still names the file that `info` describes.
bool stillNames(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  const bool known = ::GetFileInformationByHandle(file, &now);
  ::CloseHandle(file);
  return known && sameFile(now, info) && now.nFileSizeHigh == info.nFileSizeHigh &&
         now.nFileSizeLow == info.nFileSizeLow &&
         ::CompareFileTime(&now.ftLastWriteTime, &info.ftLastWriteTime) == 0;
}

void closeRewrite(OpenFile& file) {
  for (HANDLE* handle : {&file.handle, &file.original}) {
    if (*handle != INVALID_HANDLE_VALUE) ::CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
}

class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(const std::wstring& startFolder)
      : folder_(absolutePath(startFolder)) {}

  ~WindowsFileSystem() override {
    files_.forEach([](OpenFile& file) {
      const bool rewrite = file.rewrite && file.handle != INVALID_HANDLE_VALUE;
      closeRewrite(file);
      if (rewrite) ::DeleteFileW(systemPath(file.side).c_str());
    });
  }

  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  FileError changeFolder(std::string_view path) override {
    if (folder_.empty()) return FileError::NoSuchPath;
    std::wstring walk = folder_;
    for (std::string_view rest = path;;) {
      const auto separator = rest.find('\\');
      const std::string_view name = rest.substr(0, separator);
      if (name == "..") {
        // At the root the parent is the root itself.
        walk = absolutePath(joined(walk, L".."));
        if (walk.empty()) return FileError::NoSuchPath;
      } else if (name != ".") {
        const auto wide = wideName(name);
        if (!wide) return FileError::NoSuchPath;
        std::wstring next = joined(walk, *wide);
        if (const FileError error = enterable(next); error != FileError::None) return error;
        walk = std::move(next);
      }
      if (separator == std::string_view::npos) break;
      rest.remove_prefix(separator + 1);
    }
    folder_ = std::move(walk);
    return FileError::None;
  }

  FileError openForReading(std::string_view name, FileHandle& handle) override {
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    OpenFile file;
    file.target = *path;
    file.original = openShared(*path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file.original == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    if (lockedByAnother(file.original, false)) return drop(file, FileError::LockViolation);
    return keep(file, handle);
  }

  FileError openForUpdate(std::string_view name, FileHandle& handle) override {
    // Read and held through one open, without sharing the right to write: a
    // second writer (another run of this program among them) is kept out
    // until the replacement. Where the file may not be written, it is read
    // all the same, and the rewrite fails as an open for writing would.
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    OpenFile file;
    file.update = true;
    file.original =
        openShared(*path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (file.original == INVALID_HANDLE_VALUE) {
      const FileError refused = lastError(NameKind::File);
      if (refused != FileError::AccessDenied && refused != FileError::WriteProtected)
        return refused;
      file.writeRefused = refused;
      file.original = openShared(*path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (file.original == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    }
    if (!::GetFileInformationByHandle(file.original, &file.originalInfo))
      return drop(file, lastError(NameKind::File));
    // Windows refuses to open a read-only file for writing. It is said here
    // as well, because a process that file permissions do not bind would be
    // let through: Wine run as root keeps the attribute as missing write
    // permission.
    if (file.originalInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return drop(file, FileError::AccessDenied);
    if (file.originalInfo.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      file.writeRefused = FileError::AccessDenied;
    if (lockedByAnother(file.original, file.writeRefused == FileError::None))
      return drop(file, FileError::LockViolation);
    file.target = joined(folder_, nameOnDisk(folder_, *wideName(name)));
    return keep(file, handle);
  }

  FileError read(FileHandle handle, std::span<std::uint8_t> buffer,
                 std::size_t& delivered) override {
    delivered = 0;
    OpenFile* file = files_.find(handle);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (!file || file->rewrite) return FileError::NoFreeHandle;
    if (!::ReadFile(file->original, buffer.data(), asked, &got, nullptr))
      return ::GetLastError() == ERROR_HANDLE_EOF ? FileError::None : lastError(NameKind::File);
    delivered = got;
    return FileError::None;
  }

  bool mayNeverEnd(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    return file && !file->rewrite && ::GetFileType(file->original) != FILE_TYPE_DISK;
  }

  // The last write as the file system keeps it; the change time, which no
  // program can set back, where the system tells it.
  bool changedLately(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    if (!file || file->rewrite) return false;
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER changed{};
    if (::GetFileInformationByHandleEx(file->original, FileBasicInfo, &basic, sizeof basic)) {
      changed = basic.ChangeTime.QuadPart > basic.LastWriteTime.QuadPart ? basic.ChangeTime
                                                                         : basic.LastWriteTime;
    } else {
      FILETIME written{};
      if (!::GetFileTime(file->original, nullptr, nullptr, &written)) return false;
      changed.LowPart = written.dwLowDateTime;
      changed.HighPart = static_cast<LONG>(written.dwHighDateTime);
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t nowTicks =
        (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr std::int64_t TwoSeconds = 2 * 10'000'000;  // in 100 ns ticks
    const std::int64_t age = nowTicks - changed.QuadPart;
    return age > -TwoSeconds && age < TwoSeconds;
  }

  // NTFS's sparse files tell their ranges only through a control call that
  // no record file has ever needed: a hole there is read like any bytes.
  FileError passHole(FileHandle handle, std::uint64_t& passed) override {
    passed = 0;
    return files_.find(handle) ? FileError::None : FileError::NoFreeHandle;
  }

  FileError close(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || file->rewrite) return FileError::NoFreeHandle;
    const HANDLE closing = files_.take(handle).original;
    return ::CloseHandle(closing) ? FileError::None : lastError(NameKind::File);
  }

  FileError createFile(std::string_view name) override {
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    // An existing file is left as it is: nothing here ever empties one.
    const HANDLE file =
        ::CreateFileW(systemPath(*path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? FileError::None
                                                                         : creationError(error);
    }
    return ::CloseHandle(file) ? FileError::None : lastError(NameKind::File);
  }

  FileError startRewrite(FileHandle handle) override {
    OpenFile* found = files_.find(handle);
    if (!found || !found->update || found->rewrite) return FileError::AccessDenied;
    OpenFile& file = *found;
    if (file.writeRefused != FileError::None) return file.writeRefused;
    const std::size_t folderEnd = file.target.rfind(L'\\') + 1;
    file.side = file.target.substr(0, folderEnd) + sideFileName(file.target.substr(folderEnd));
    const std::wstring side = systemPath(file.side);
    // A live writer holds its side file open without sharing: Windows then
    // refuses to delete it (a sharing violation, or access denied under
    // Wine), so only a stale one goes; what refuses is that writer's lock.
    if (!::DeleteFileW(side.c_str())) {
      const DWORD error = ::GetLastError();
      // A folder or a read-only file in the way refuses the same, and stays.
      const DWORD attributes = ::GetFileAttributesW(side.c_str());
      const bool inTheWay = attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
      if (error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && !inTheWay))
        return FileError::LockViolation;
      if (error != ERROR_FILE_NOT_FOUND) return fileErrorFromWindows(error, NameKind::File);
    }
    // The new file takes the old one's attributes; no other program may use
    // it while it is written.
    const DWORD kept = file.originalInfo.dwFileAttributes & KeptAttributes;
    file.handle = ::CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_EXISTS ? FileError::LockViolation : creationError(error);
    }
    file.rewrite = true;
    return FileError::None;
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    std::size_t stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const DWORD asked =
          static_cast<DWORD>(std::min<std::size_t>(bytes.size() - stored, MAXDWORD));
      DWORD put = 0;
      if (!::WriteFile(file->handle, bytes.data() + stored, asked, &put, nullptr))
        return lastError(NameKind::File);
      if (put == 0) return FileError::DiskFull;
      stored += put;
    }
    return FileError::None;
  }

  FileError commitRewrite(FileHandle handle, bool& replaced) override {
    replaced = false;
    OpenFile* found = files_.find(handle);
    if (!found || !found->rewrite) return FileError::AccessDenied;
    OpenFile file = files_.take(handle);
    DWORD error = ::FlushFileBuffers(file.handle) ? ERROR_SUCCESS : ::GetLastError();
    // The side file is closed for the move (Windows moves no file that is
    // open without sharing); the record file stays held until after it.
    if (!::CloseHandle(file.handle) && error == ERROR_SUCCESS) error = ::GetLastError();
    file.handle = INVALID_HANDLE_VALUE;
    const std::wstring side = systemPath(file.side);
    const std::wstring target = systemPath(file.target);
    // Another program may have put a file of its own in place meanwhile:
    // its contents are not to be lost.
    if (error == ERROR_SUCCESS && !stillNames(target, file.originalInfo))
      error = ERROR_LOCK_VIOLATION;
    // Windows replaces no file that is open, whatever its sharing: the
    // record file is let go just before. A second writer that opens it in
    // that moment finds the side file gone or its own, and fails or goes on
    // cleanly; nothing is lost.
    closeRewrite(file);
    // Write-through: the move is on the disk, folder entry and all, when it
    // returns.
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(side.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = ::GetLastError();
      // The file could be written a moment ago and the side file is this
      // run's: a refusal now is another writer (another run that opened the
      // file, or took the side file, in that moment), not a read-only file.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
          error == ERROR_FILE_NOT_FOUND)
        error = ERROR_LOCK_VIOLATION;
    }
    if (error != ERROR_SUCCESS) {
      ::DeleteFileW(side.c_str());
      return fileErrorFromWindows(error, NameKind::File);
    }
    replaced = true;
    return FileError::None;
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    closeRewrite(*file);
    ::DeleteFileW(systemPath(file->side).c_str());
    files_.take(handle);
  }

 private:
  static HANDLE openShared(const std::wstring& path, DWORD access, DWORD sharing) {
    return ::CreateFileW(systemPath(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }

  FileError keep(OpenFile& file, FileHandle& handle) {
    const FileError added = files_.add(file, handle);
    if (added != FileError::None) closeRewrite(file);
    return added;
  }

  static FileError drop(OpenFile& file, FileError error) {
    closeRewrite(file);
    return error;
  }

  // A name of the current folder as an absolute path, or nothing when it
  // cannot be a name.
  std::optional<std::wstring> filePath(std::string_view name) const {
    const auto wide = wideName(name);
    if (!wide || folder_.empty()) return std::nullopt;
    return joined(folder_, *wide);
  }

  // What Windows says when asked to make the folder current: the folder is
  // opened for passing through, as SetCurrentDirectoryW opens it.
  static FileError enterable(const std::wstring& path) {
    const HANDLE folder =
        ::CreateFileW(systemPath(path).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return lastError(NameKind::Folder);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(folder, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(folder);
    if (!known) return fileErrorFromWindows(error, NameKind::Folder);
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileError::None
                                                              : FileError::NoSuchPath;
  }

  // A full disk when a new file is made means no room for its folder entry.
  static FileError creationError(DWORD error) {
    return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
            error == DiskQuotaExceeded)
               ? FileError::NoRoomForEntry
               : fileErrorFromWindows(error, NameKind::File);
  }

  std::wstring folder_;  // absolute; empty when the start folder had no path
  OpenFileTable<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makeWindowsFileSystem(const std::wstring& startFolder) {
  return std::make_unique<WindowsFileSystem>(startFolder);
}

}  // namespace pitboard

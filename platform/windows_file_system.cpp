#include "platform/windows_file_system.hpp"

#include "platform/windows_api.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/open_file_table.hpp"

namespace pitboard {

namespace {
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;
}  // namespace

FileError fileErrorFromWindows(unsigned long error, NameKind kind) {
  switch (error) {
    case ERROR_SUCCESS: return FileError::None;
    case ERROR_FILE_NOT_FOUND:
    // A name that Windows cannot hold is one that is not there.
    case ERROR_INVALID_NAME: return kind == NameKind::File ? FileError::NoSuchFile : FileError::NoSuchPath;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return FileError::NoSuchPath;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::NoFreeHandle;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE: return FileError::AccessDenied;
    case ERROR_SHARING_VIOLATION: return FileError::SharingViolation;
    case ERROR_LOCK_VIOLATION: return FileError::LockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case DiskQuotaExceeded: return FileError::DiskFull;
    case ERROR_CANNOT_MAKE: return FileError::NoRoomForEntry;
    case ERROR_WRITE_PROTECT: return FileError::WriteProtected;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return FileError::UnknownUnit;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE: return FileError::NotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return FileError::UnknownMedia;
    case ERROR_WRITE_FAULT: return FileError::WriteFault;
    default: return FileError::DeviceFailure;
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
    if (static_cast<unsigned char>(c) < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(static_cast<wchar_t>(c)) !=
                                                     std::wstring_view::npos)
      return std::nullopt;
  }
  const int size = static_cast<int>(name.size());
  const int length = ::MultiByteToWideChar(NameCodePage, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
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
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool rewrite = false;
  std::wstring target;  // the record file, by the name the disk gives it
  std::wstring side;    // the side file holding the new contents
};

class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(const std::wstring& startFolder) : folder_(absolutePath(startFolder)) {}

  ~WindowsFileSystem() override {
    files_.forEach([](OpenFile& file) {
      ::CloseHandle(file.handle);
      if (file.rewrite) ::DeleteFileW(systemPath(file.side).c_str());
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
    const HANDLE file = ::CreateFileW(systemPath(*path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    if (lockedByAnother(file, false)) {
      ::CloseHandle(file);
      return FileError::LockViolation;
    }
    const FileError added = files_.add(OpenFile{file, false, *path, {}}, handle);
    if (added != FileError::None) ::CloseHandle(file);
    return added;
  }

  FileError read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& delivered) override {
    delivered = 0;
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (!::ReadFile(file->handle, buffer.data(), asked, &got, nullptr))
      return ::GetLastError() == ERROR_HANDLE_EOF ? FileError::None : lastError(NameKind::File);
    delivered = got;
    return FileError::None;
  }

  FileError close(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    const HANDLE closing = files_.take(handle).handle;
    return ::CloseHandle(closing) ? FileError::None : lastError(NameKind::File);
  }

  FileError createFile(std::string_view name) override {
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    const std::wstring system = systemPath(*path);
    if (const FileError refused = refusedAsReadOnly(system); refused != FileError::None) return refused;
    HANDLE file = ::CreateFileW(system.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) return lastError(NameKind::File);
      file = ::CreateFileW(system.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return creationError(::GetLastError());
    }
    return ::CloseHandle(file) ? FileError::None : lastError(NameKind::File);
  }

  FileError openForRewrite(std::string_view name, FileHandle& handle) override {
    // The open for writing decides whether the file may be written at all,
    // as it would for a rewrite in place; the file itself is left alone.
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    const HANDLE original = ::CreateFileW(systemPath(*path).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (original == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(original, &info);
    const DWORD infoError = ::GetLastError();
    const bool locked = known && lockedByAnother(original, true);
    ::CloseHandle(original);
    if (!known) return fileErrorFromWindows(infoError, NameKind::File);
    // Read-only: as refusedAsReadOnly says.
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return FileError::AccessDenied;
    if (locked) return FileError::LockViolation;

    const std::wstring found = nameOnDisk(folder_, *wideName(name));
    OpenFile file{INVALID_HANDLE_VALUE, true, joined(folder_, found), joined(folder_, sideFileName(found))};
    const std::wstring side = systemPath(file.side);
    if (!::DeleteFileW(side.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return lastError(NameKind::File);
    // The new file takes the old one's attributes; no other program may use
    // it while it is written.
    const DWORD kept = info.dwFileAttributes & KeptAttributes;
    file.handle = ::CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) return creationError(::GetLastError());
    const HANDLE opened = file.handle;
    const FileError added = files_.add(std::move(file), handle);
    if (added != FileError::None) {
      ::CloseHandle(opened);
      ::DeleteFileW(side.c_str());
    }
    return added;
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& stored) override {
    stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - stored, MAXDWORD));
      DWORD put = 0;
      if (!::WriteFile(file->handle, bytes.data() + stored, asked, &put, nullptr)) return lastError(NameKind::File);
      if (put == 0) return FileError::DiskFull;
      stored += put;
    }
    return FileError::None;
  }

  FileError commitRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    OpenFile taken = files_.take(handle);
    DWORD error = ::FlushFileBuffers(taken.handle) ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(taken.handle) && error == ERROR_SUCCESS) error = ::GetLastError();
    const std::wstring side = systemPath(taken.side);
    // Write-through: the move is on the disk, folder entry and all, when it
    // returns.
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(side.c_str(), systemPath(taken.target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      error = ::GetLastError();
    if (error != ERROR_SUCCESS) {
      ::DeleteFileW(side.c_str());
      return fileErrorFromWindows(error, NameKind::File);
    }
    return FileError::None;
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    ::CloseHandle(file->handle);
    ::DeleteFileW(systemPath(file->side).c_str());
    files_.take(handle);
  }

 private:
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
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return lastError(NameKind::Folder);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(folder, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(folder);
    if (!known) return fileErrorFromWindows(error, NameKind::Folder);
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileError::None : FileError::NoSuchPath;
  }

  // Windows refuses to open a read-only file for writing. It is said here as
  // well, because a process that file permissions do not bind would be let
  // through: Wine run as root keeps the attribute as missing write permission.
  static FileError refusedAsReadOnly(const std::wstring& system) {
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? FileError::AccessDenied
                                                                                             : FileError::None;
  }

  // A full disk when a new file is made means no room for its folder entry.
  static FileError creationError(DWORD error) {
    return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == DiskQuotaExceeded)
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

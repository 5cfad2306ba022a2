#include "platform/files/windows_file_system.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/open_file_table.hpp"
#include "platform/stop_signals.hpp"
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

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileRenameInfoEx, which mingw-w64's headers hold back behind a version
// test that no target passes.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// How much of what the update read is kept to be compared with the file at
// the replacement: a whole record file, many times over.
constexpr std::size_t MostBytesKept = 16 * 1024 * 1024;

// How long the replacement waits for another program that holds the file
// open (a reader that has it open just then, another run reading it, the
// simulation saving) to let it go, and how often it tries again meanwhile.
constexpr ULONGLONG HolderWaitMilliseconds = 2000;
constexpr DWORD RetryPauseMilliseconds = 25;

std::int64_t ticksOf(LARGE_INTEGER time) { return time.QuadPart; }
std::int64_t ticksOf(FILETIME time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// What tells one save of a file from another: which file it is, its size,
// its last write time (which a program may set back) and its last change
// (which only the system sets; 0 where the disk keeps none).
struct FileStamp {
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t lastWrite = 0;
  std::int64_t change = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp and attributes of the open file; the error code where Windows
// will not tell them.
DWORD readStamp(HANDLE file, FileStamp& stamp, DWORD& attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return ::GetLastError();
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.lastWrite = ticksOf(info.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  stamp.change = ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
                     ? ticksOf(basic.ChangeTime)
                     : 0;
  attributes = info.dwFileAttributes;
  return ERROR_SUCCESS;
}

// Whether the open file, read from its start, begins with `bytes`.
bool beginsWith(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> found(bytes.size());
  std::size_t got = 0;
  while (got < found.size()) {
    DWORD part = 0;
    if (!::ReadFile(file, found.data() + got, static_cast<DWORD>(found.size() - got), &part,
                    nullptr) ||
        part == 0)
      return false;
    got += part;
  }
  return found == bytes;
}

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;  // the side file of a rewrite
  bool rewrite = false;
  std::wstring target;  // the record file, by the name the disk gives it
  std::wstring side;    // the side file holding the new contents
  // The record file, read from and held open (sharing everything) until the
  // replacement is tried.
  HANDLE original = INVALID_HANDLE_VALUE;
  FileStamp stamp;  // as opened
  DWORD attributes = 0;
  std::vector<std::uint8_t> bytesRead;  // from its start, up to MostBytesKept
  bool update = false;
  FileError writeRefused = FileError::None;  // why it may only be read
  // A new file for `target`, with no record file held: it replaces whatever
  // stands there.
  bool newFile = false;
};

void closeHandle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

void closeRewrite(OpenFile& file) {
  closeHandle(file.handle);
  closeHandle(file.original);
}

// What the record file's name leads to at the replacement.
enum class Finding {
  AsRead,      // the very file read, with the very bytes read
  SavedSince,  // another file, other bytes or another save, or gone
  Held,        // held open so that it cannot even be read
  Failed,      // Windows' error says why
};
struct Look {
  Finding finding;
  DWORD error = ERROR_SUCCESS;
};

// Opened afresh by its name (`path`), the record file as it stands compared
// with the one read. The bytes come first and the stamp last, so that a
// save made while the bytes are read still shows in the stamp.
Look lookAgain(const OpenFile& file, const std::wstring& path) {
  const HANDLE now =
      ::CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (now == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    switch (error) {
      case ERROR_SHARING_VIOLATION:
        return {Finding::Held, error};
      // Gone, or a folder in its place, or removed while another program
      // still holds it.
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_ACCESS_DENIED:
      case ERROR_DELETE_PENDING:
        return {Finding::SavedSince, error};
      default:
        return {Finding::Failed, error};
    }
  }
  FileStamp stamp;
  DWORD attributes = 0;
  const bool sameBytes = beginsWith(now, file.bytesRead);
  const DWORD error = readStamp(now, stamp, attributes);
  ::CloseHandle(now);
  if (error != ERROR_SUCCESS) return {Finding::Failed, error};
  return {sameBytes && stamp == file.stamp ? Finding::AsRead : Finding::SavedSince};
}

// A rename to `path`, made up before the look at the file so that nothing
// but the rename itself comes between the two. The path is a full one: a
// bare name is taken from the process's current folder, as a path typed on
// the command line would be.
std::vector<std::uint8_t> renameTo(const std::wstring& path) {
  std::vector<std::uint8_t> request(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::copy(path.begin(), path.end(), rename->FileName);
  return request;
}

// Renames the side file through its own handle, replacing the file there;
// Windows' error code. Through the handle, the side file stays this run's
// to the end: no other run can take it for a stale one meanwhile.
DWORD renameOnto(HANDLE side, std::vector<std::uint8_t>& request, FILE_INFO_BY_HANDLE_CLASS kind,
                 DWORD flags) {
  reinterpret_cast<FILE_RENAME_INFO*>(request.data())->Flags = flags;
  return ::SetFileInformationByHandle(side, kind, request.data(),
                                      static_cast<DWORD>(request.size()))
             ? ERROR_SUCCESS
             : ::GetLastError();
}

// The answers of a system, or a disk, that has no POSIX-style rename.
bool notDoneHere(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// Whether another program holds the file (`path`) open for writing: then it
// cannot be opened without sharing the right to write. (The open, if it
// succeeds, keeps a writer out for as long as it takes to close it again.)
bool heldForWriting(const std::wstring& path) {
  const HANDLE probe =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(probe);
  return false;
}

// Why this process may not write the file (its rights, a write-protected
// disk), or None. Another program's sharing is no refusal of the right:
// the replacement does not write the file itself.
FileError writeRight(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return FileError::None;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
             ? fileErrorFromWindows(error, NameKind::File)
             : FileError::None;
}

// The folder of a file's path, with the "\\" that a drive's root keeps.
std::wstring folderOf(const std::wstring& path) {
  const std::size_t end = path.rfind(L'\\');
  return path.substr(0, end > 0 && path[end - 1] == L':' ? end + 1 : end);
}

// The folder's entries made durable where the system flushes a folder (NTFS,
// and Wine, whose folders are the host's); where it flushes none, the
// write-through of the replacement is all there is.
FileError flushFolder(const std::wstring& folder) {
  const HANDLE handle = ::CreateFileW(systemPath(folder).c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileError::None;
  const DWORD error = ::FlushFileBuffers(handle) ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(handle);
  if (error == ERROR_ACCESS_DENIED || notDoneHere(error)) return FileError::None;
  return fileErrorFromWindows(error, NameKind::Folder);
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
    // Sharing everything: this run's reading keeps no other program from
    // reading, writing or replacing the file.
    file.original = openShared(*path, GENERIC_READ, ShareAll);
    if (file.original == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    // A device could hold the caller up for ever: only a file on a disk.
    if (::GetFileType(file.original) != FILE_TYPE_DISK)
      return drop(file, FileError::NotARegularFile);
    if (lockedByAnother(file.original, false)) return drop(file, FileError::LockViolation);
    return keep(file, handle);
  }

  FileError openForUpdate(std::string_view name, FileHandle& handle) override {
    // Read and held through one open that shares everything. Readers are
    // let in, whatever their own sharing. So are writers: the simulation
    // in a DOS box saves through the C run-time's fopen, and a save refused
    // for the moments of an update would be a save lost, where one let in
    // is seen at the replacement (commitRewrite), which then leaves the
    // file to it. Another run is kept out by the side file (startRewrite).
    const auto path = filePath(name);
    if (!path) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    OpenFile file;
    file.update = true;
    file.original = openShared(*path, GENERIC_READ, ShareAll);
    if (file.original == INVALID_HANDLE_VALUE) return lastError(NameKind::File);
    if (const DWORD error = readStamp(file.original, file.stamp, file.attributes);
        error != ERROR_SUCCESS)
      return drop(file, fileErrorFromWindows(error, NameKind::File));
    if (file.attributes & FILE_ATTRIBUTE_DIRECTORY) return drop(file, FileError::AccessDenied);
    // Windows refuses to open a read-only file for writing; so does the
    // rewrite, also for a process that file permissions do not bind (Wine
    // run as root keeps the attribute as missing write permission).
    if (file.attributes & FILE_ATTRIBUTE_READONLY) file.writeRefused = FileError::ReadOnlyFile;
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
    if (file->update) keepRead(*file, buffer.first(got));
    return FileError::None;
  }

  bool mayNeverEnd(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    return file && !file->rewrite && ::GetFileType(file->original) != FILE_TYPE_DISK;
  }

  // A pipe or a device has no name in a folder of files here: nothing
  // found by name waits.
  bool nameMayNeverEnd(std::string_view) override { return false; }

  // The file's last change as the system keeps it, which no program can set
  // (a copy that keeps its source's date sets the last write time back, or
  // ahead); the last write time only where the disk keeps no change time.
  bool changedLately(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    if (!file || file->rewrite) return false;
    FileStamp stamp;
    DWORD attributes = 0;
    if (readStamp(file->original, stamp, attributes) != ERROR_SUCCESS) return false;
    const std::int64_t changed = stamp.change != 0 ? stamp.change : stamp.lastWrite;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    constexpr std::int64_t TwoSeconds = 2 * 10'000'000;  // in 100 ns ticks
    const std::int64_t age = ticksOf(now) - changed;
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

  FileError startRewrite(FileHandle handle) override {
    OpenFile* found = files_.find(handle);
    if (!found || !found->update || found->rewrite) return FileError::AccessDenied;
    OpenFile& file = *found;
    if (file.writeRefused != FileError::None) return file.writeRefused;
    file.side = sidePathOf(file.target);
    if (const FileError made = makeSideFile(file, file.attributes); made != FileError::None) {
      // A folder at the side file's name is told as such, not as a refusal.
      const DWORD standing = ::GetFileAttributesW(systemPath(file.side).c_str());
      return made == FileError::AccessDenied && standing != INVALID_FILE_ATTRIBUTES &&
                     (standing & FILE_ATTRIBUTE_DIRECTORY)
                 ? FileError::NotARegularFile
                 : made;
    }
    // Asked once the side file is this run's, so that no second run's
    // asking is ever taken for a writer at this run's replacement.
    if (const FileError refused = writeRight(file.target); refused != FileError::None) {
      closeHandle(file.handle);
      ::DeleteFileW(systemPath(file.side).c_str());
      return refused;
    }
    file.rewrite = true;
    return FileError::None;
  }

  FileError startNewFile(FileHandle like, std::string_view name, FileHandle& handle) override {
    const OpenFile* model = files_.find(like);
    if (!model || !model->update) return FileError::AccessDenied;
    const auto wide = wideName(name);
    if (!wide || folder_.empty()) return fileErrorFromWindows(ERROR_INVALID_NAME, NameKind::File);
    OpenFile file;
    file.newFile = true;
    file.target = joined(folder_, nameOnDisk(folder_, *wide));
    // Looked at, never opened: a folder (or a link to one) is the one entry
    // that a file cannot take the place of.
    const DWORD standing = ::GetFileAttributesW(systemPath(file.target).c_str());
    if (standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_DIRECTORY))
      return FileError::NotARegularFile;
    file.side = sidePathOf(file.target);
    if (const FileError made = makeSideFile(file, model->attributes); made != FileError::None)
      return made;
    file.rewrite = true;
    return keep(file, handle);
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
    FileError outcome =
        ::FlushFileBuffers(file.handle) ? FileError::None : lastError(NameKind::File);
    if (outcome == FileError::None)
      outcome = file.newFile ? putInPlace(file) : replaceUnlessSaved(file);
    if (outcome != FileError::None) {
      discard(file);
      return outcome;
    }
    replaced = true;
    // The side file's handle now holds the record file itself, sharing
    // nothing: let go at once.
    closeRewrite(file);
    return flushFolder(folderOf(file.target));
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    discard(*file);
    files_.take(handle);
  }

 private:
  static std::wstring sidePathOf(const std::wstring& target) {
    const std::size_t folderEnd = target.rfind(L'\\') + 1;
    return target.substr(0, folderEnd) + sideFileName(target.substr(folderEnd));
  }

  // The side file at `file.side`, made anew with `attributes` (those kept of
  // them); a stale one is removed first, a live run's is its lock.
  static FileError makeSideFile(OpenFile& file, DWORD attributes) {
    const std::wstring side = systemPath(file.side);
    // A live writer holds its side file open without sharing: Windows then
    // refuses to delete it (a sharing violation, or access denied under
    // Wine), so only a stale one goes; what refuses is that writer's lock.
    if (!::DeleteFileW(side.c_str())) {
      const DWORD error = ::GetLastError();
      // A folder or a read-only file in the way refuses the same, and stays.
      const DWORD found = ::GetFileAttributesW(side.c_str());
      const bool inTheWay = found != INVALID_FILE_ATTRIBUTES &&
                            (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
      if (error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && !inTheWay))
        return FileError::LockViolation;
      if (error != ERROR_FILE_NOT_FOUND) return fileErrorFromWindows(error, NameKind::File);
    }
    // The new file takes the old one's attributes. No other program may use
    // it while it is written, which makes it this run's lock; written
    // through, so that its rename onto the file is on the disk when done.
    const DWORD kept = attributes & KeptAttributes;
    file.handle = ::CreateFileW(
        side.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        (kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file.handle != INVALID_HANDLE_VALUE) return FileError::None;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS ? FileError::LockViolation : creationError(error);
  }

  // A new file renamed onto whatever stands at its name: a file, read-only
  // or not, or a link, which is replaced, not followed.
  FileError putInPlace(OpenFile& file) {
    const std::wstring target = systemPath(file.target);
    const DWORD standing = ::GetFileAttributesW(target.c_str());
    if (standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_READONLY) &&
        !(standing & FILE_ATTRIBUTE_REPARSE_POINT))
      ::SetFileAttributesW(target.c_str(), standing & ~DWORD{FILE_ATTRIBUTE_READONLY});
    std::vector<std::uint8_t> request = renameTo(target);
    const DWORD error = renameOntoTarget(file.handle, request);
    if (error == ERROR_SUCCESS) return FileError::None;
    const DWORD now = ::GetFileAttributesW(target.c_str());
    const bool folder = now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY);
    return folder ? FileError::NotARegularFile : fileErrorFromWindows(error, NameKind::File);
  }

  static void discard(OpenFile& file) {
    closeRewrite(file);
    ::DeleteFileW(systemPath(file.side).c_str());
  }

  static void keepRead(OpenFile& file, std::span<const std::uint8_t> bytes) {
    const std::size_t room = MostBytesKept - std::min(MostBytesKept, file.bytesRead.size());
    const auto kept = bytes.first(std::min(room, bytes.size()));
    file.bytesRead.insert(file.bytesRead.end(), kept.begin(), kept.end());
  }

  // The replacement, tried again while another program holds the file so
  // that Windows will not replace it (a reader without FILE_SHARE_DELETE;
  // under Wine, and on a disk without POSIX-style renames, any program that
  // has it open), until it lets go or the wait is over. A writer is waited
  // for too: once it has let go, its save, if it made one, is seen. Which
  // kind of program held the file is asked once, at the end of the wait:
  // the asking keeps writers out for a moment.
  FileError replaceUnlessSaved(OpenFile& file) {
    const std::wstring target = systemPath(file.target);
    std::vector<std::uint8_t> request = renameTo(target);
    const ULONGLONG giveUp = ::GetTickCount64() + HolderWaitMilliseconds;
    for (;;) {
      bool renameRefused = false;
      const FileError outcome = replaceOnce(file, target, request, renameRefused);
      if (outcome != FileError::SharingViolation) return outcome;
      // A stop is taken at once: the file has its old contents still.
      if (stopSignalArrived()) return FileError::Interrupted;
      if (::GetTickCount64() >= giveUp)
        return renameRefused && heldForWriting(target) ? FileError::BeingWritten : outcome;
      ::Sleep(RetryPauseMilliseconds);
    }
  }

  // One try: the file as read, or another program's save that stands; then
  // the side file renamed onto it straight after the look. The record file
  // is let go first: a removal by another program that waited for the last
  // handle on it to close is then done, and seen. SharingViolation while
  // another program holds the file: so that it cannot be read, or (with
  // `renameRefused`) so that Windows will not replace it.
  FileError replaceOnce(OpenFile& file, const std::wstring& target,
                        std::vector<std::uint8_t>& request, bool& renameRefused) {
    closeHandle(file.original);
    const Look look = lookAgain(file, target);
    switch (look.finding) {
      case Finding::SavedSince:
        return FileError::SavedMeanwhile;
      case Finding::Held:
        return FileError::SharingViolation;
      case Finding::Failed:
        return fileErrorFromWindows(look.error, NameKind::File);
      case Finding::AsRead:
        break;
    }
    const DWORD error = renameOntoTarget(file.handle, request);
    if (error == ERROR_SUCCESS) return FileError::None;
    renameRefused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    return renameRefused ? FileError::SharingViolation
                         : fileErrorFromWindows(error, NameKind::File);
  }

  // Where the system renames POSIX-style (NTFS since Windows 10), the file
  // is replaced while readers that share the right to delete it hold it.
  // Elsewhere Windows replaces no file that is open at all, whatever its
  // sharing: a writer that opens it between the look and the rename makes
  // the rename fail, and keeps the file.
  DWORD renameOntoTarget(HANDLE side, std::vector<std::uint8_t>& request) {
    if (posixRenames_) {
      const DWORD error =
          renameOnto(side, request, RenameInfoEx,
                     FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS);
      if (!notDoneHere(error)) return error;
      posixRenames_ = false;
    }
    return renameOnto(side, request, FileRenameInfo, FILE_RENAME_FLAG_REPLACE_IF_EXISTS);
  }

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
  bool posixRenames_ = true;  // until the system says it has none
};

}  // namespace

std::unique_ptr<FileSystem> makeWindowsFileSystem(const std::wstring& startFolder) {
  return std::make_unique<WindowsFileSystem>(startFolder);
}

}  // namespace pitboard

// The file-system contract on Windows' real disk, and what only the Windows
// realisation does.

#include "platform/files/windows_file_system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/disk_folder_world.hpp"
#include "platform/files/file_system_contract.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

// A world on the real disk: a folder of its own under the system's temporary folder, with the
// Windows file system started in it. Tests set up and check the folder by direct disk calls and
// act on it through files(), so what the file system reports is checked against what is really
// there.
class WindowsWorld final : public DiskFolderWorld {
 public:
  WindowsWorld() {
    // The process id keeps test programs running at once apart, and the counter keeps apart the
    // worlds of one process: process 4120 gets pitboard-fs-4120-0, then pitboard-fs-4120-1.
    static std::atomic<int> made{0};
    root_ = fs::temp_directory_path() / ("pitboard-fs-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(made++));
    // Windows uses process ids again, so a folder left behind by an earlier run may bear this very
    // name. Its files would show up in the tests that compare the folder's whole listing.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~WindowsWorld() override {
    // The file system goes before its folder: a handle it still had open could keep Windows from
    // removing the file under it.
    files_.reset();
    // Windows removes no read-only file.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FileSystem& files() override {
    // Made at the first call and then kept, so that open handles and the current folder last from
    // one call to the next. A changeFolder() through one call holds for an open through the next.
    if (!files_) files_ = makeWindowsFileSystem(root_.wstring());
    return *files_;
  }
  bool holdsNamesDifferingOnlyInCase() const override { return false; }

  // The full wide path of a file in the world, for the tests' direct Windows calls, which go round
  // the file system under test.
  std::wstring path(const std::string& relative) const { return (root_ / relative).wstring(); }

 private:
  std::unique_ptr<FileSystem> files_;
};

// The parameter is a function that makes a world, not a world, so no folder is made on the disk
// while the suite is merely being registered.
INSTANTIATE_TEST_SUITE_P(Windows, FileSystemContract, ::testing::Values(WorldFactory([] {
                           return std::make_unique<WindowsWorld>();
                         })));

// Another program's handle on a file: held until the object goes, or let go
// by a thread of its own a while after letGoAfter().
class HeldFile {
 public:
  // `sharing` is what other opens may do while this handle lives; 0 refuses them reading, writing
  // and deleting alike. A failed open throws nothing and leaves INVALID_HANDLE_VALUE, which is why
  // tests look at get() before relying on the hold.
  HeldFile(const std::wstring& path, DWORD access, DWORD sharing)
      : handle_(::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldFile() {
    // The thread works on this object's handle_, so it must have ended before the handle is
    // touched here and before the members go. Destroying a std::thread that is still joinable
    // would also end the whole program.
    if (letting_.joinable()) letting_.join();
    letGo();
  }
  // A copy would close the same handle a second time, and the waiting thread keeps a pointer to
  // this one object.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HANDLE get() const { return handle_; }

  // The file's whole contents become `bytes`, written through this handle.
  bool save(const std::string& bytes) {
    // SetFilePointer gives back the new position, so 0 is success here. SetEndOfFile cuts off what
    // is left of longer old contents: without it, "new" saved over "its save" would leave "new
    // save".
    DWORD put = 0;
    return ::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0 &&
           ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size() && ::SetEndOfFile(handle_);
  }
  void letGo() {
    // Marking the handle as gone lets this be called again without harm, as the destructor does
    // after an explicit letGo() or after the thread's.
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  void letGoAfter(std::chrono::milliseconds wait) {
    // Returns at once; the handle is closed on the new thread after `wait`. To be called once at
    // most for an object, since assigning over a thread that is still joinable ends the program.
    letting_ = std::thread([this, wait] {
      std::this_thread::sleep_for(wait);
      letGo();
    });
  }

 private:
  HANDLE handle_;
  std::thread letting_;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A view, not a copy: the string must outlive its use. For a temporary, as in bytesOf("new"), that
// means until the end of the statement with the call.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readAll(FileSystem& files, FileHandle handle) {
  std::string bytes;
  std::uint8_t block[64];
  // `got` starts at 1 only to enter the loop. A read that succeeds with 0 bytes is the end of the
  // file. A failed read gives a text that none of the expected contents equals, so the comparing
  // test fails.
  for (std::size_t got = 1; got != 0;) {
    if (files.read(handle, block, got) != FileError::None) return "<read failed>";
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  return bytes;
}

// records.txt read, its new contents "new" written beside it, and
// `beforeCommit` run (another program's doings) just before the commit.
struct Update {
  // A failure at any step before the commit is reported in `opened`, while `committed` keeps its
  // first value, None. Tests must therefore assert `opened` first; only then does `committed` tell
  // what the commit did.
  FileError opened = FileError::None;
  std::string read;
  FileError committed = FileError::None;
  bool replaced = false;
};
// Goes through an update in the order a program would: open, read to the end, start the rewrite,
// write, commit. A step that fails ends it early, and beforeCommit is then not run.
Update updateRecords(WindowsWorld& world, const std::function<void()>& beforeCommit) {
  Update update;
  FileSystem& files = world.files();
  FileHandle handle = -1;
  update.opened = files.openForUpdate("records.txt", handle);
  if (update.opened != FileError::None) return update;
  update.read = readAll(files, handle);
  if (files.startRewrite(handle) != FileError::None) {
    // Without a rewrite started there is only the open file to close; after a failed write, below,
    // it is abandonRewrite() that ends the matter. The error kinds set in these two branches
    // merely mark which step failed and are not the ones the calls returned.
    static_cast<void>(files.close(handle));
    update.opened = FileError::AccessDenied;
    return update;
  }
  if (files.write(handle, bytesOf("new")) != FileError::None) {
    files.abandonRewrite(handle);
    update.opened = FileError::DiskFull;
    return update;
  }
  // An ASSERT that fails inside the callback returns from the callback alone, so the commit below
  // still runs and the test goes on with its checks.
  beforeCommit();
  update.committed = files.commitRewrite(handle, update.replaced);
  return update;
}

FILETIME lastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

bool setLastWriteTime(const std::wstring& path, FILETIME time) {
  // The right to write attributes is enough for SetFileTime, so the contents are not opened for
  // writing. The two null times in the call below leave the creation and last access times as they
  // are.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time);
  ::CloseHandle(file);
  return set;
}

// A FILETIME counts ticks of 100 nanoseconds, 10,000,000 to the second, in two 32-bit halves. They
// are joined to 64 bits so that a carry reaches the upper half: an hour is 36,000,000,000 ticks,
// more than the lower half holds. A negative shift works too, as the unsigned addition wraps round
// to a subtraction.
FILETIME shifted(FILETIME time, std::int64_t seconds) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(seconds * 10'000'000);
  return FILETIME{ticks.LowPart, ticks.HighPart};
}

// FileRenameInfoEx, which mingw-w64's headers hold back behind a version
// test that no target passes.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Whether this system replaces a file that another program holds open
// sharing the right to delete it (NTFS's POSIX-style rename), found on two
// files of the test's own.
bool replacesFilesHeldSharingDelete(WindowsWorld& world) {
  world.addFile("probe.txt", "held");
  world.addFile("probe.new", "new");
  const HeldFile reader(world.path("probe.txt"), GENERIC_READ, ShareAll);
  // DELETE is the right that renaming through a handle asks for. The sharing of 0 means this
  // handle must be closed before probe.new can be removed below.
  const HANDLE side = ::CreateFileW(world.path("probe.new").c_str(), DELETE | SYNCHRONIZE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // A full path: a bare name would be taken from the current folder.
  const std::wstring target = world.path("probe.txt");
  // FILE_RENAME_INFO ends in a name array of one character, so the buffer is made longer by the
  // whole target name. The vector starts out zeroed, which leaves the name with a zero after it.
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The first flag allows an existing target to be replaced; the second takes the target's name
  // away at once, though the reader still has the old file open.
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  // Counted in bytes, not characters: a path of 30 characters gives 60.
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  const bool replaced =
      ::SetFileInformationByHandle(side, RenameInfoEx, rename, static_cast<DWORD>(buffer.size()));
  ::CloseHandle(side);
  std::error_code ignored;
  // Neither probe may stay, as the calling test later expects records.txt alone in the folder.
  // After a successful rename probe.new is already gone, so errors are passed over.
  fs::remove(world.root() / "probe.txt", ignored);
  fs::remove(world.root() / "probe.new", ignored);
  return replaced;
}

// The kind of name decides some rows: error 2 for a file is NoSuchFile, but for a folder it is
// NoSuchPath, since a missing folder is a missing part of a path. A failing row is told by its
// error number.
TEST(WindowsFileSystem, ErrorCodesBecomeTheSystemsOwnErrors) {
  const struct {
    DWORD error;
    NameKind kind;
    FileError expected;
  } cases[] = {
      {ERROR_SUCCESS, NameKind::File, FileError::None},
      {ERROR_FILE_NOT_FOUND, NameKind::File, FileError::NoSuchFile},
      {ERROR_FILE_NOT_FOUND, NameKind::Folder, FileError::NoSuchPath},
      {ERROR_INVALID_NAME, NameKind::File, FileError::NoSuchFile},
      {ERROR_INVALID_NAME, NameKind::Folder, FileError::NoSuchPath},
      {ERROR_PATH_NOT_FOUND, NameKind::File, FileError::NoSuchPath},
      {ERROR_DIRECTORY, NameKind::Folder, FileError::NoSuchPath},
      {ERROR_FILENAME_EXCED_RANGE, NameKind::File, FileError::NoSuchPath},
      {ERROR_TOO_MANY_OPEN_FILES, NameKind::File, FileError::NoFreeHandle},
      {ERROR_ACCESS_DENIED, NameKind::File, FileError::AccessDenied},
      {ERROR_ACCESS_DENIED, NameKind::Folder, FileError::AccessDenied},
      {ERROR_FILE_EXISTS, NameKind::File, FileError::AccessDenied},
      {ERROR_WRITE_PROTECT, NameKind::File, FileError::WriteProtected},
      {ERROR_BAD_UNIT, NameKind::File, FileError::UnknownUnit},
      {ERROR_NOT_READY, NameKind::Folder, FileError::NotReady},
      {ERROR_NOT_DOS_DISK, NameKind::File, FileError::UnknownMedia},
      {ERROR_WRITE_FAULT, NameKind::File, FileError::WriteFault},
      {ERROR_SHARING_VIOLATION, NameKind::File, FileError::SharingViolation},
      {ERROR_LOCK_VIOLATION, NameKind::File, FileError::LockViolation},
      {ERROR_HANDLE_DISK_FULL, NameKind::File, FileError::DiskFull},
      {ERROR_DISK_FULL, NameKind::File, FileError::DiskFull},
      {ERROR_CANNOT_MAKE, NameKind::File, FileError::NoRoomForEntry},
      {ERROR_GEN_FAILURE, NameKind::File, FileError::DeviceFailure},
      {ERROR_CRC, NameKind::File, FileError::DeviceFailure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fileErrorFromWindows(c.error, c.kind), c.expected) << c.error;
}

TEST(WindowsFileSystem, ReadOnlyFileIsRefusedAndStaysAsItWas) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  ASSERT_TRUE(::SetFileAttributesW(world.path("records.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  FileHandle handle = -1;
  // The refusal has to come at the opening, before anything is written: the checks below find no
  // side file, the old contents and the attribute still set.
  EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::ReadOnlyFile);
  EXPECT_EQ(world.contents("records.txt"), "old");
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_TRUE(::GetFileAttributesW(world.path("records.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(WindowsFileSystem, FileHeldWithoutSharingIsASharingViolation) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  FileHandle handle = -1;
  {
    const HeldFile held(world.path("records.txt"), GENERIC_READ, 0);
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::SharingViolation);
    EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::SharingViolation);
  }
  // The same open succeeds once the holder is gone, which shows that the hold alone caused the
  // violations and that the failed attempts left nothing open that bars it.
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::None);
  EXPECT_EQ(world.files().close(handle), FileError::None);
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
}

TEST(WindowsFileSystem, FileLockedByAnotherIsALockViolation) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  // This handle shares reading and writing, so that it is the lock below, not the sharing, that
  // stands in the way.
  const HeldFile held(world.path("records.txt"), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  // Zeroed, it puts the start of the lock at offset 0. The lock runs for 10 bytes, more than the 3
  // of "old". Windows checks such locks when bytes are read or written, not in CreateFileW, yet
  // the file system has to report them from its opening calls.
  OVERLAPPED whole{};
  ASSERT_TRUE(::LockFileEx(held.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 10,
                           0, &whole));
  FileHandle handle = -1;
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::LockViolation);
  EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::LockViolation);
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_EQ(world.contents("records.txt"), "old");
}

// A second run is kept out by the first one's side file while a rewrite is
// under way, and a live writer's side file is never removed.
TEST(WindowsFileSystem, SecondRunFailsCleanlyWhileARewriteIsUnderWay) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  // A second file system on the same folder stands for the second run; the two share nothing but
  // the disk.
  const std::unique_ptr<FileSystem> second = makeWindowsFileSystem(world.root().wstring());
  FileHandle first = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", first), FileError::None);
  FileHandle handle = -1;
  EXPECT_EQ(second->openForRewrite("records.txt", handle), FileError::LockViolation);
  // The refused second open must leave the first one's side file in place, since the first still
  // has to write to it and commit.
  EXPECT_EQ(world.entries(""), (std::vector<std::string>{"records.$$$", "records.txt"}));
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(world.files().write(first, bytes), FileError::None);
  bool replaced = false;
  ASSERT_EQ(world.files().commitRewrite(first, replaced), FileError::None);
  EXPECT_EQ(world.contents("records.txt"), "new");
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});

  // The same side name, this time held by a plain Windows handle that shares nothing, so that the
  // file system has to judge by the disk alone.
  world.addFile("records.$$$", "a live writer's");
  {
    const HeldFile live(world.path("records.$$$"), GENERIC_WRITE, 0);
    ASSERT_NE(live.get(), INVALID_HANDLE_VALUE);
    // That writer's hold, not a file that may not be written (as Wine says it).
    EXPECT_EQ(second->openForRewrite("records.txt", handle), FileError::LockViolation);
  }
  EXPECT_EQ(world.contents("records.$$$"), "a live writer's");
  EXPECT_EQ(world.contents("records.txt"), "new");
}

TEST(WindowsFileSystem, TheProcesssCurrentFolderStaysWhereItWas) {
  WindowsWorld world;
  world.addFile("tracks/atlanta/records.txt", "deep");
  const fs::path before = fs::current_path();
  ASSERT_EQ(world.files().changeFolder("tracks\\atlanta"), FileError::None);
  EXPECT_EQ(fs::current_path(), before);
  FileHandle handle = -1;
  // The bare name is found in tracks\atlanta, so the object's own current folder did move while
  // the process's stayed.
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::None);
  EXPECT_EQ(world.files().close(handle), FileError::None);
}

TEST(WindowsFileSystem, NamesAreTakenAsCodePage437) {
  WindowsWorld world;
  // 82h is e with acute accent in code page 437, 0E9h in Windows' own 1252.
  fs::create_directories(world.root() / L"tracks" / L"caf\u00e9");
  // The names are put on the disk as wide characters, so the set-up does not hang on any 8-bit
  // code page.
  std::ofstream(world.root() / L"tracks" / L"caf\u00e9" / L"\u00e9t\u00e9.txt", std::ios::binary)
      << "summer";
  FileSystem& files = world.files();
  ASSERT_EQ(files.changeFolder("tracks\\caf\x82"), FileError::None);
  FileHandle handle = -1;
  ASSERT_EQ(files.openForReading("\x82t\x82.txt", handle), FileError::None);
  std::uint8_t block[16];
  std::size_t got = 0;
  EXPECT_EQ(files.read(handle, block, got), FileError::None);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), got), "summer");
  EXPECT_EQ(files.close(handle), FileError::None);
  // E9h is the Greek capital theta in code page 437, so no such folder exists. Were the name taken
  // as code page 1252, it would find the folder.
  EXPECT_EQ(files.changeFolder("..\\caf\xe9"), FileError::NoSuchPath);
}

TEST(WindowsFileSystem, NamesWindowsCannotHoldAreNotThere) {
  WindowsWorld world;
  world.addFile("tracks/atlanta/records.txt", "deep");
  FileSystem& files = world.files();
  FileHandle handle = -1;
  // A "/" would be a separator to Windows, a ":" a stream of the file.
  EXPECT_EQ(files.changeFolder("tracks/atlanta"), FileError::NoSuchPath);
  // The file does exist at that path, but "/" does not separate here: the whole text is one file
  // name, hence NoSuchFile and not NoSuchPath.
  EXPECT_EQ(files.openForReading("tracks/atlanta/records.txt", handle), FileError::NoSuchFile);
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  // Handed on as they are, the first would name a stream of records.txt, and the next two are
  // patterns that match it in a search. The last holds a control character, which Windows file
  // names may not.
  for (const char* name : {"records.txt:stream", "record?.txt", "*.txt", "rec\x01.txt"})
    EXPECT_EQ(files.openForReading(name, handle), FileError::NoSuchFile) << name;
  EXPECT_EQ(world.entries("tracks/atlanta"), std::vector<std::string>{"records.txt"});
}

TEST(WindowsFileSystem, RewriteKeepsTheHiddenAttribute) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  // The new contents are written to a side file, a different file from the hidden one, so the
  // attribute has to be carried over to what ends up under the name.
  ASSERT_TRUE(::SetFileAttributesW(world.path("records.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(world.files().write(handle, bytes), FileError::None);
  bool replaced = false;
  ASSERT_EQ(world.files().commitRewrite(handle, replaced), FileError::None);
  EXPECT_EQ(world.contents("records.txt"), "new");
  EXPECT_TRUE(::GetFileAttributesW(world.path("records.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(WindowsFileSystem, ParentOfTheRootIsTheRoot) {
  // Uses the drive's real root, since a world's folder has parents of its own. Both ".." steps
  // stay at C:\, and "windows" is then found whatever its case on the disk.
  const std::unique_ptr<FileSystem> files = makeWindowsFileSystem(L"C:\\");
  EXPECT_EQ(files->changeFolder("..\\..\\windows"), FileError::None);
}

// A program that only reads the file never fails the run at its start, and
// fails it at the replacement only where it holds the file so that Windows
// cannot replace it, and for longer than the replacement waits.
TEST(WindowsFileSystem, ReaderHoldingTheFileFailsTheReplacementOnlyWhileWindowsMustWait) {
  enum class Comes { BeforeTheRun, DuringTheUpdate };
  const struct {
    const char* reader;
    DWORD sharing;
    Comes comes;
    bool letsGo;
  } cases[] = {
      {"type, reading as the run starts", FILE_SHARE_READ | FILE_SHARE_WRITE, Comes::BeforeTheRun,
       false},
      {"a reader sharing reading alone, coming during the update", FILE_SHARE_READ,
       Comes::DuringTheUpdate, false},
      {"a reader sharing reading alone, reading as the run starts, letting go", FILE_SHARE_READ,
       Comes::BeforeTheRun, true},
      {"a reader sharing everything, coming during the update", ShareAll, Comes::DuringTheUpdate,
       false},
      {"an editor sharing reading and writing, letting go", FILE_SHARE_READ | FILE_SHARE_WRITE,
       Comes::DuringTheUpdate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    WindowsWorld world;
    // Whether a held file can be replaced depends on the system and the disk, so it is tried in
    // this world's own folder and not assumed. It is tried only for a reader that shares deleting;
    // the others leave this false.
    const bool heldIsReplaced =
        (c.sharing & FILE_SHARE_DELETE) && replacesFilesHeldSharingDelete(world);
    world.addFile("records.txt", "old");
    std::unique_ptr<HeldFile> reader;
    const auto comeIn = [&] {
      reader = std::make_unique<HeldFile>(world.path("records.txt"), GENERIC_READ, c.sharing);
    };
    // Here the reader is already there when the file is opened for update, and that opening must
    // still succeed.
    if (c.comes == Comes::BeforeTheRun) comeIn();
    const Update update = updateRecords(world, [&] {
      if (c.comes == Comes::DuringTheUpdate) comeIn();
      ASSERT_NE(reader->get(), INVALID_HANDLE_VALUE);
      // The 300 milliseconds begin just before the commit, so the commit meets the file still held
      // and succeeds only if it waits and tries again.
      if (c.letsGo) reader->letGoAfter(std::chrono::milliseconds(300));
    });
    ASSERT_EQ(update.opened, FileError::None);
    EXPECT_EQ(update.read, "old");
    // Two ways to success: the reader lets go in time, or the system replaces the file under it.
    // In the other rows the commit must give up with the old contents untouched.
    if (c.letsGo || heldIsReplaced) {
      EXPECT_EQ(update.committed, FileError::None);
      EXPECT_TRUE(update.replaced);
      EXPECT_EQ(world.contents("records.txt"), "new");
    } else {
      EXPECT_EQ(update.committed, FileError::SharingViolation);
      EXPECT_FALSE(update.replaced);
      EXPECT_EQ(world.contents("records.txt"), "old");
    }
    // Ends the hold, and the thread if there is one, before the folder is listed. The listing must
    // show no side file, whether the commit succeeded or failed.
    reader.reset();
    EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  }
}

// Another program's save between the read and the commit stands, however
// much of the file's identity it keeps.
TEST(WindowsFileSystem, SaveBetweenTheReadAndTheCommitStands) {
  // The first row is the hard one: "sav" is 3 bytes long like "old", and the old date is put back,
  // so neither size nor last write time tells the save. The commit has to notice it by something
  // else.
  const struct {
    const char* save;
    std::optional<std::string> saved;  // nothing: the file removed
    bool keepsTheDate;
  } cases[] = {
      {"in place, as long, keeping the old date (a copy that keeps its source's date)", "sav",
       true},
      {"in place, longer", "saved by the simulation", false},
      {"the file removed", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    WindowsWorld world;
    world.addFile("records.txt", "old");
    const std::wstring path = world.path("records.txt");
    const FILETIME readDate = lastWriteTime(path);
    const Update update = updateRecords(world, [&] {
      if (!c.saved) {
        ASSERT_TRUE(::DeleteFileW(path.c_str()));
        return;
      }
      // Writes into the existing file and does not put another in its place, so the file stays the
      // same one to Windows.
      HeldFile saver(path, GENERIC_WRITE, ShareAll);
      ASSERT_TRUE(saver.save(*c.saved));
      // Closed before the date is put back, so that no later effect of this handle can move the
      // date again, and so that the commit meets a finished save and not an open writer.
      saver.letGo();
      if (c.keepsTheDate) {
        ASSERT_TRUE(setLastWriteTime(path, readDate));
      }
    });
    ASSERT_EQ(update.opened, FileError::None);
    EXPECT_EQ(update.committed, FileError::SavedMeanwhile);
    EXPECT_FALSE(update.replaced);
    EXPECT_EQ(world.contents("records.txt"), c.saved);
    // A file removed meanwhile must not come back: the folder is then expected to be empty, side
    // file included.
    EXPECT_EQ(world.entries(""),
              c.saved ? std::vector<std::string>{"records.txt"} : std::vector<std::string>{});
  }
}

// A program that holds the file open for writing at the replacement (as the
// simulation in a DOS box does while it saves) keeps it: nothing is
// replaced, and what it then saves stands.
TEST(WindowsFileSystem, WriterHoldingTheFileAtTheCommitKeepsIt) {
  // The last row sets the order of the two answers: the writer still has the file open at the
  // commit, but as it has already saved, SavedMeanwhile is expected and not BeingWritten.
  const struct {
    const char* writer;
    bool opensBeforeTheRun;
    bool savesBeforeTheCommit;
    FileError expected;
  } cases[] = {
      {"holding it as the run starts, saving after the commit", true, false,
       FileError::BeingWritten},
      {"opening it during the update, saving after the commit", false, false,
       FileError::BeingWritten},
      {"opening it during the update, saving before the commit", false, true,
       FileError::SavedMeanwhile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    WindowsWorld world;
    world.addFile("records.txt", "old");
    // As a C run-time's fopen opens a file for update.
    const auto openLikeTheCRuntime = [&] {
      // Deleting is not shared, as opposed to the saver in the test above, who shares everything
      // and is gone before the commit.
      return std::make_unique<HeldFile>(world.path("records.txt"), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE);
    };
    std::unique_ptr<HeldFile> writer;
    if (c.opensBeforeTheRun) writer = openLikeTheCRuntime();
    const Update update = updateRecords(world, [&] {
      // Opens the writer in the rows where it did not come before the run; in the first row it is
      // already there and keeps its handle.
      if (!writer) writer = openLikeTheCRuntime();
      ASSERT_NE(writer->get(), INVALID_HANDLE_VALUE);
      if (c.savesBeforeTheCommit) {
        ASSERT_TRUE(writer->save("its save"));
      }
    });
    ASSERT_EQ(update.opened, FileError::None);
    EXPECT_EQ(update.committed, c.expected);
    EXPECT_FALSE(update.replaced);
    // Written through the handle held since before the commit. Had the file been replaced, this
    // save would go to the old file, and the name would show "new" in the check below.
    ASSERT_TRUE(writer->save("its save"));
    writer.reset();
    EXPECT_EQ(world.contents("records.txt"), "its save");
    EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  }
}

// Changed lately by the time the system keeps of the file's last change,
// which no program sets: the last write time a copy or an archive gives it
// is not what tells.
TEST(WindowsFileSystem, ChangedLatelyGoesByTheFilesLastChange) {
  const struct {
    const char* file;
    std::int64_t lastWriteShift;  // seconds
    bool writtenEarlier;
    bool lately;
  } cases[] = {
      {"just written", 0, false, true},
      {"just written, dated a year back", -365 * 24 * 3600, false, true},
      {"just written, dated an hour ahead", 3600, false, true},
      {"written some seconds earlier", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WindowsWorld world;
    world.addFile("records.txt", "FASTN");
    const std::wstring path = world.path("records.txt");
    if (c.lastWriteShift != 0) {
      // Setting the date is itself a change that the system records as happening now, so a file
      // dated a year back still counts as changed lately.
      ASSERT_TRUE(setLastWriteTime(path, shifted(lastWriteTime(path), c.lastWriteShift)));
    }
    // Long enough to lie outside what changedLately() takes as lately, while the other rows,
    // opened straight after the writing, must fall within it.
    if (c.writtenEarlier) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Both ways of opening must give the same answer. The second pass also relies on the first:
    // opening, asking and closing may not themselves count as a change, or the file written
    // earlier would seem fresh.
    for (const bool update : {false, true}) {
      FileHandle handle = -1;
      ASSERT_EQ(update ? world.files().openForUpdate("records.txt", handle)
                       : world.files().openForReading("records.txt", handle),
                FileError::None);
      EXPECT_EQ(world.files().changedLately(handle), c.lately) << (update ? "for update" : "");
      EXPECT_EQ(world.files().close(handle), FileError::None);
    }
  }
}

}  // namespace
}  // namespace pitboard

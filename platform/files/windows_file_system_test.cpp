// The file-system contract on Windows' real disk, and what only the Windows
// realisation does.

#include "platform/files/windows_file_system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/disk_folder_world.hpp"
#include "platform/files/file_system_contract.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder on the real disk for one test, with the file system under test started
// inside it. The contract suite and the Windows-only tests below both build on it, and its
// destructor takes the folder away again.
class WindowsWorld final : public DiskFolderWorld {
 public:
  WindowsWorld() {
    static std::atomic<int> made{0};
    // The process id keeps test runs going on at the same time apart, and the counter keeps worlds
    // within one run apart: process 4120 gets pitboard-fs-4120-0, then pitboard-fs-4120-1.
    root_ = fs::temp_directory_path() / ("pitboard-fs-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(made++));
    // Windows reuses process ids, so a run that was cut short may have left a folder of this very
    // name. Its files would show up in the entries() checks.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~WindowsWorld() override {
    // The file system goes before its folder, because a handle still open inside it could keep
    // Windows from deleting the files.
    files_.reset();
    // Windows removes no read-only file.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    // The overload with an error code does not throw. An exception leaving a destructor would end
    // the whole test run.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FileSystem& files() override {
    // Made on first use and then kept, so the current folder and the open handles carry over from
    // one call to the next within a test.
    if (!files_) files_ = makeWindowsFileSystem(root_.wstring());
    return *files_;
  }
  bool holdsNamesDifferingOnlyInCase() const override { return false; }

  // The full wide path, for tests that go to Windows directly to set up or check a state behind
  // the file system's back.
  std::wstring path(const std::string& relative) const { return (root_ / relative).wstring(); }

 private:
  std::unique_ptr<FileSystem> files_;
};

INSTANTIATE_TEST_SUITE_P(Windows, FileSystemContract, ::testing::Values(WorldFactory([] {
                           return std::make_unique<WindowsWorld>();
                         })));

// Another program's handle on a file, for as long as the object lives.
class HeldFile {
 public:
  // OPEN_EXISTING means a missing file is never created here. A failed open leaves
  // INVALID_HANDLE_VALUE, which tests check through get() before relying on the hold.
  HeldFile(const std::wstring& path, DWORD access, DWORD sharing)
      : handle_(::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(WindowsFileSystem, ErrorCodesBecomeTheSystemsOwnErrors) {
  // The kind matters where Windows has one code for two situations: ERROR_FILE_NOT_FOUND is
  // NoSuchFile when a file was looked for, but NoSuchPath when a folder was.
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
  EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::AccessDenied);
  EXPECT_EQ(world.files().createFile("records.txt"), FileError::None);  // left as it is
  EXPECT_EQ(world.contents("records.txt"), "old");
  // The refused rewrite must not leave a side file next to the original.
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_TRUE(::GetFileAttributesW(world.path("records.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(WindowsFileSystem, FileHeldWithoutSharingIsASharingViolation) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  FileHandle handle = -1;
  {
    // Sharing 0 refuses every other open while the object lives, even though the holder itself
    // only reads.
    const HeldFile held(world.path("records.txt"), GENERIC_READ, 0);
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::SharingViolation);
    EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::SharingViolation);
  }
  // The same open succeeds once the block has ended, so the refusals came from the hold and not
  // from the file.
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::None);
  EXPECT_EQ(world.files().close(handle), FileError::None);
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
}

TEST(WindowsFileSystem, FileLockedByAnotherIsALockViolation) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  // Sharing both reading and writing lets a reader's open get past the sharing check, so that what
  // stops it is the lock taken below.
  const HeldFile held(world.path("records.txt"), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  // Locks ten bytes from offset 0, the start given by the zeroed OVERLAPPED, which covers the
  // three bytes of "old". Windows allows a lock to reach past the end of a file. The call fails at
  // once instead of waiting if the range is taken.
  ASSERT_TRUE(::LockFileEx(held.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 10,
                           0, &whole));
  FileHandle handle = -1;
  // The lock is reported by the open itself, before the caller reads anything.
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::LockViolation);
  // The holder has it open for writing too, which a rewrite does not share.
  EXPECT_EQ(world.files().openForRewrite("records.txt", handle), FileError::SharingViolation);
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_EQ(world.contents("records.txt"), "old");
}

// A second writer (another run) is kept out while a rewrite is under way,
// and a live writer's side file is never removed.
TEST(WindowsFileSystem, SecondWriterFailsCleanlyWhileARewriteIsUnderWay) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  // A separate object on the same folder shares no handles with the first, and so stands in for
  // another run of the program.
  const std::unique_ptr<FileSystem> second = makeWindowsFileSystem(world.root().wstring());
  FileHandle first = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", first), FileError::None);
  FileHandle handle = -1;
  // Refused although the first writer has not written a byte yet: opening for rewrite is enough to
  // claim the file.
  EXPECT_EQ(second->openForRewrite("records.txt", handle), FileError::SharingViolation);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(world.files().write(first, bytes), FileError::None);
  bool replaced = false;
  ASSERT_EQ(world.files().commitRewrite(first, replaced), FileError::None);
  EXPECT_EQ(world.contents("records.txt"), "new");
  // After the commit only the record file is listed; the side file has gone.
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});

  world.addFile("records.$$$", "a live writer's");
  {
    // Sharing 0 without delete sharing also keeps others from removing the side file while it is
    // held.
    const HeldFile live(world.path("records.$$$"), GENERIC_WRITE, 0);
    ASSERT_NE(live.get(), INVALID_HANDLE_VALUE);
    // That writer's hold, not a file that may not be written (as Wine says it).
    EXPECT_EQ(second->openForRewrite("records.txt", handle), FileError::LockViolation);
  }
  // Read only after the hold has ended, since sharing 0 would refuse this read too.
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
  // The bare name exists only in tracks/atlanta, so this open proves that the object's own folder
  // did move.
  EXPECT_EQ(world.files().openForReading("records.txt", handle), FileError::None);
  EXPECT_EQ(world.files().close(handle), FileError::None);
}

TEST(WindowsFileSystem, NamesAreTakenAsCodePage437) {
  WindowsWorld world;
  // 82h is e with acute accent in code page 437, 0E9h in Windows' own 1252.
  fs::create_directories(world.root() / L"tracks" / L"caf\u00e9");
  // Written under its wide name through the standard library, so the name on disk does not depend
  // on the conversion being tested.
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
  // The ".." leads back to tracks, where the next name is looked up. Byte 0E9h is a capital theta
  // in code page 437, so nothing matches; read as 1252 it would be the accented e and would find
  // the folder.
  EXPECT_EQ(files.changeFolder("..\\caf\xe9"), FileError::NoSuchPath);
}

TEST(WindowsFileSystem, NamesWindowsCannotHoldAreNotThere) {
  WindowsWorld world;
  world.addFile("tracks/atlanta/records.txt", "deep");
  FileSystem& files = world.files();
  FileHandle handle = -1;
  // A "/" would be a separator to Windows, a ":" a stream of the file.
  EXPECT_EQ(files.changeFolder("tracks/atlanta"), FileError::NoSuchPath);
  // NoSuchFile and not NoSuchPath: only a backslash separates names, so the whole string counts as
  // one file name.
  EXPECT_EQ(files.openForReading("tracks/atlanta/records.txt", handle), FileError::NoSuchFile);
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  // As wildcards, "record?.txt" and "*.txt" would both match records.txt, so a lookup by pattern
  // would wrongly find it.
  for (const char* name : {"records.txt:stream", "record?.txt", "*.txt", "rec\x01.txt"})
    EXPECT_EQ(files.openForReading(name, handle), FileError::NoSuchFile) << name;
  EXPECT_EQ(world.entries("tracks/atlanta"), std::vector<std::string>{"records.txt"});
}

TEST(WindowsFileSystem, RewriteKeepsTheHiddenAttribute) {
  WindowsWorld world;
  world.addFile("records.txt", "old");
  ASSERT_TRUE(::SetFileAttributesW(world.path("records.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(world.files().write(handle, bytes), FileError::None);
  bool replaced = false;
  ASSERT_EQ(world.files().commitRewrite(handle, replaced), FileError::None);
  EXPECT_EQ(world.contents("records.txt"), "new");
  // The new contents come from a side file that takes the old one's place, so the attribute
  // survives only if it is carried over.
  EXPECT_TRUE(::GetFileAttributesW(world.path("records.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(WindowsFileSystem, ParentOfTheRootIsTheRoot) {
  // Works on the real system drive, without a temporary world, because only a drive's root has no
  // parent. Nothing is written there.
  const std::unique_ptr<FileSystem> files = makeWindowsFileSystem(L"C:\\");
  // Both ".." steps stay at C:\, from where "windows" is found whatever its case on disk.
  EXPECT_EQ(files->changeFolder("..\\..\\windows"), FileError::None);
}

}  // namespace
}  // namespace pitboard

// The same contract, checked on the in-memory disk and on the real one, so
// that the two cannot drift apart.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.hpp"
#include "platform/posix_file_system.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

// A disk to test on, with its own ways to lay out and look at files.
class World {
 public:
  virtual ~World() = default;
  virtual FileSystem& files() = 0;
  virtual void addFolder(const std::string& path) = 0;
  virtual void addFile(const std::string& path, const std::string& bytes) = 0;
  virtual std::optional<std::string> contents(const std::string& path) = 0;
  virtual std::vector<std::string> entries(const std::string& folder) = 0;
};

// Passes each call on to the in-memory disk, whose own set-up and inspection functions already
// take paths from the root.
class FakeWorld final : public World {
 public:
  FileSystem& files() override { return fake_; }
  void addFolder(const std::string& path) override { fake_.addFolder(path); }
  void addFile(const std::string& path, const std::string& bytes) override { fake_.addFile(path, bytes); }
  std::optional<std::string> contents(const std::string& path) override { return fake_.contents(path); }
  std::vector<std::string> entries(const std::string& folder) override { return fake_.entries(folder); }

 private:
  FakeFileSystem fake_;
};

// Gives each test a temporary folder of its own as the root and removes it with all its contents
// at the end. Layout and inspection go through the standard library, not through the file system
// under test, so a mistake there cannot hide itself.
class PosixWorld final : public World {
 public:
  PosixWorld() {
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "pitboard-fs-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~PosixWorld() override { fs::remove_all(root_); }
  FileSystem& files() override {
    // Made on first use and then kept, so the current folder and open handles carry over between
    // calls.
    if (!files_) files_ = makePosixFileSystem(root_.c_str());
    return *files_;
  }
  void addFolder(const std::string& path) override { fs::create_directories(root_ / path); }
  void addFile(const std::string& path, const std::string& bytes) override {
    fs::create_directories((root_ / path).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the test goes on.
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }
  std::optional<std::string> contents(const std::string& path) override {
    std::ifstream in(root_ / path, std::ios::binary);
    // Keeps a missing file apart from an empty one, which gives "".
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::vector<std::string> entries(const std::string& folder) override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / folder)) names.push_back(entry.path().filename());
    // The directory iterator promises no order, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root() const { return root_; }

 private:
  fs::path root_;
  std::unique_ptr<FileSystem> files_;
};

using WorldFactory = std::function<std::unique_ptr<World>()>;

// Each TEST_P below runs once per world. SetUp calls the factory for every test, so no files or
// current folder pass from one test to the next.
class FileSystemContract : public ::testing::TestWithParam<WorldFactory> {
 protected:
  void SetUp() override { world_ = GetParam()(); }

  // Reads through the file system under test until a read delivers nothing. A failed open returns
  // a text that no test expects, so the caller's comparison fails too.
  std::string readWhole(const std::string& name) {
    FileHandle handle = -1;
    if (world_->files().openForReading(name, handle) != FileError::None) return "<cannot open>";
    std::string bytes;
    std::uint8_t block[512];
    // Starting at 1 only lets the loop begin; each read then sets the count. The last round
    // appends zero bytes and ends it.
    for (std::size_t got = 1; got != 0;) {
      EXPECT_EQ(world_->files().read(handle, block, got), FileError::None);
      bytes.append(reinterpret_cast<const char*>(block), got);
    }
    EXPECT_EQ(world_->files().close(handle), FileError::None);
    return bytes;
  }

  // Opens, writes everything in one call, then commits or abandons. A failed ASSERT returns from
  // this helper only, so the calling test still runs on to its own checks.
  void rewrite(const std::string& name, const std::string& bytes, bool commit) {
    FileHandle handle = -1;
    ASSERT_EQ(world_->files().openForRewrite(name, handle), FileError::None);
    std::size_t stored = 0;
    ASSERT_EQ(world_->files().write(handle, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size()), stored),
              FileError::None);
    EXPECT_EQ(stored, bytes.size());
    if (commit)
      EXPECT_EQ(world_->files().commitRewrite(handle), FileError::None);
    else
      world_->files().abandonRewrite(handle);
  }

  std::unique_ptr<World> world_;
};

// The file system takes backslashes between names, while the world's set-up paths use "/". Two
// levels are entered in one call and left one at a time.
TEST_P(FileSystemContract, ChangesFolderDownAndBackUp) {
  world_->addFile("top.txt", "top");
  world_->addFile("tracks/atlanta/records.txt", "deep");
  FileSystem& files = world_->files();
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "deep");
  ASSERT_EQ(files.changeFolder(".."), FileError::None);
  ASSERT_EQ(files.changeFolder(".."), FileError::None);
  EXPECT_EQ(readWhole("top.txt"), "top");
}

TEST_P(FileSystemContract, MissingFolderLeavesTheCurrentFolder) {
  world_->addFile("top.txt", "top");
  world_->addFolder("tracks/atlanta");
  world_->addFile("tracks/plain", "not a folder");
  FileSystem& files = world_->files();
  // In turn: last name missing, first name missing, a file where a folder is needed, a separator
  // at the end, and an empty name between two separators.
  for (const char* path : {"tracks\\dover", "nothing\\atlanta", "tracks\\plain", "tracks\\", "tracks\\\\atlanta"})
    EXPECT_EQ(files.changeFolder(path), FileError::NoSuchPath) << path;
  // Reading a file that lies in the root shows that none of the failed calls moved even part of
  // the way.
  EXPECT_EQ(readWhole("top.txt"), "top");
}

TEST_P(FileSystemContract, NamesAreFoundWithoutRegardToCase) {
  world_->addFile("TRACKS/ATLANTA/RECORDS.TXT", "dos");
  FileSystem& files = world_->files();
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "dos");
  rewrite("records.txt", "new", true);
  ASSERT_EQ(files.changeFolder("..\\.."), FileError::None);
  // The commit was asked for in small letters, yet the entry must keep its stored spelling, with
  // no second file beside it.
  EXPECT_EQ(world_->entries("TRACKS/ATLANTA"), std::vector<std::string>{"RECORDS.TXT"});
  EXPECT_EQ(world_->contents("TRACKS/ATLANTA/RECORDS.TXT"), "new");
}

// "records.TXT" matches no entry exactly, so byte order decides: "RECORDS.TXT" comes before
// "Records.txt" because 'E' (0x45) is below 'e' (0x65), and "records.txt" comes last because 'r'
// is above 'R'.
TEST_P(FileSystemContract, ExactNameWinsThenFirstInByteOrder) {
  world_->addFile("records.txt", "exact");
  world_->addFile("RECORDS.TXT", "capitals");
  world_->addFile("Records.txt", "mixed");
  EXPECT_EQ(readWhole("records.txt"), "exact");
  EXPECT_EQ(readWhole("records.TXT"), "capitals");
}

TEST_P(FileSystemContract, MissingFileIsNoSuchFile) {
  FileHandle handle = -1;
  EXPECT_EQ(world_->files().openForReading("records.txt", handle), FileError::NoSuchFile);
  EXPECT_EQ(world_->files().openForRewrite("records.txt", handle), FileError::NoSuchFile);
  // The refused rewrite must not leave a side file or an empty target behind.
  EXPECT_TRUE(world_->entries("").empty());
}

TEST_P(FileSystemContract, ReadsInBlocksThenNothing) {
  // Not a multiple of the 512-byte block: full reads would deliver 512, 512 and 276 bytes, then 0,
  // so a short last piece is covered.
  const std::string bytes(1300, 'b');
  world_->addFile("records.txt", bytes);
  EXPECT_EQ(readWhole("records.txt"), bytes);
}

TEST_P(FileSystemContract, RewriteKeepsOldContentsUntilCommit) {
  world_->addFile("records.txt", "old");
  FileSystem& files = world_->files();
  FileHandle handle = -1;
  ASSERT_EQ(files.openForRewrite("records.txt", handle), FileError::None);
  std::size_t stored = 0;
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(files.write(handle, bytes, stored), FileError::None);
  EXPECT_EQ(world_->contents("records.txt"), "old");
  // The old file and the side file that holds the new bytes until the commit.
  EXPECT_EQ(world_->entries("").size(), 2u);
  ASSERT_EQ(files.commitRewrite(handle), FileError::None);
  EXPECT_EQ(world_->contents("records.txt"), "new");
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
}

TEST_P(FileSystemContract, AbandonedRewriteLeavesNothingBehind) {
  world_->addFile("records.txt", "old");
  rewrite("records.txt", "half", false);
  EXPECT_EQ(world_->contents("records.txt"), "old");
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
}

// The leftover has the name of the file with "$$$" as its extension. A rewrite must get past it,
// and its old bytes must not show up in the result.
TEST_P(FileSystemContract, SideFileOfAKilledRunIsCleared) {
  world_->addFile("records.txt", "old");
  world_->addFile("records.$$$", "left by a killed run");
  rewrite("records.txt", "new", true);
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_EQ(world_->contents("records.txt"), "new");
}

TEST_P(FileSystemContract, CreateFileMakesAnEmptyFile) {
  EXPECT_EQ(world_->files().createFile("records.txt"), FileError::None);
  // An empty string, not nullopt: the file exists and has no bytes.
  EXPECT_EQ(world_->contents("records.txt"), "");
}

// The names come from the position in Values, so the in-memory world must stay first. A third
// world would also be called "Posix", and googletest needs the names to be unique.
INSTANTIATE_TEST_SUITE_P(Disks, FileSystemContract,
                         ::testing::Values(WorldFactory([] { return std::make_unique<FakeWorld>(); }),
                                           WorldFactory([] { return std::make_unique<PosixWorld>(); })),
                         [](const auto& info) { return info.index == 0 ? "InMemory" : "Posix"; });

// The commit puts new contents in place of the old, and the mode set beforehand must survive that.
// Nothing is written in between, since only the mode is checked.
TEST(PosixFileSystem, RewriteKeepsThePermissionBits) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  ASSERT_EQ(::chmod((world.root() / "records.txt").c_str(), 0640), 0);
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  ASSERT_EQ(world.files().commitRewrite(handle), FileError::None);
  struct stat info {};
  ASSERT_EQ(::stat((world.root() / "records.txt").c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds along with the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The kind of lookup matters for ENOENT: a missing file gives NoSuchFile, a missing folder
// NoSuchPath. The two medium errors are not defined on every POSIX system, so their rows are
// compiled only where ENOMEDIUM exists.
TEST(PosixFileSystem, ErrnoBecomesTheSystemsOwnErrors) {
  const struct {
    int error;
    LookupKind kind;
    FileError expected;
  } cases[] = {
      {ENOENT, LookupKind::File, FileError::NoSuchFile},    {ENOENT, LookupKind::Folder, FileError::NoSuchPath},
      {ENOTDIR, LookupKind::File, FileError::NoSuchPath},   {ENAMETOOLONG, LookupKind::File, FileError::NoSuchPath},
      {ELOOP, LookupKind::Folder, FileError::NoSuchPath},   {EACCES, LookupKind::File, FileError::AccessDenied},
      {EPERM, LookupKind::File, FileError::AccessDenied},   {EMFILE, LookupKind::File, FileError::NoFreeHandle},
      {ENFILE, LookupKind::File, FileError::NoFreeHandle},  {ETXTBSY, LookupKind::File, FileError::SharingViolation},
      {EBUSY, LookupKind::File, FileError::SharingViolation}, {ENOSPC, LookupKind::File, FileError::DiskFull},
      {EDQUOT, LookupKind::File, FileError::DiskFull},      {EROFS, LookupKind::File, FileError::WriteProtected},
      {ENXIO, LookupKind::File, FileError::UnknownUnit},    {ENODEV, LookupKind::File, FileError::UnknownUnit},
      {EIO, LookupKind::File, FileError::DeviceFailure},
#ifdef ENOMEDIUM
      {ENOMEDIUM, LookupKind::File, FileError::NotReady},   {EMEDIUMTYPE, LookupKind::File, FileError::UnknownMedia},
#endif
  };
  // The errno value is printed with a failure, to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(fileErrorFromErrno(c.error, c.kind), c.expected) << c.error;
}

}  // namespace
}  // namespace pitboard

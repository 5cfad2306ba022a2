// The file-system contract on the POSIX system's real disk, and what only
// the POSIX realisation does.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system_contract.hpp"
#include "platform/posix_file_system.hpp"
#include "platform/posix_system_calls.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

// A world on the real disk: each instance owns a new temporary directory and deletes it with all
// its contents when destroyed. Setup and checks go through the standard library, not through the
// file system under test, so a wrong write cannot be masked by an equally wrong read.
class PosixWorld final : public World {
 public:
  PosixWorld() {
    std::string pattern = (fs::temp_directory_path() / "pitboard-fs-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and it
    // creates the directory under a name nothing else has.
    root_ = ::mkdtemp(pattern.data());
  }
  ~PosixWorld() override { fs::remove_all(root_); }
  FileSystem& files() override {
    // Made on first use and then kept, so a handle opened through one call to files() goes back to
    // the same object in the next.
    if (!files_) files_ = makePosixFileSystem(root_.c_str());
    return *files_;
  }
  void addFolder(const std::string& path) override { fs::create_directories(root_ / path); }
  void addFile(const std::string& path, const std::string& bytes) override {
    fs::create_directories((root_ / path).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes have left its buffer
    // before the test goes on.
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }
  std::optional<std::string> contents(const std::string& path) override {
    std::ifstream in(root_ / path, std::ios::binary);
    // A file that cannot be opened gives nullopt; an empty one gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::vector<std::string> entries(const std::string& folder) override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / folder)) names.push_back(entry.path().filename());
    // Directory iteration has no set order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root() const { return root_; }

 private:
  fs::path root_;
  std::unique_ptr<FileSystem> files_;
};

INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract,
                         ::testing::Values(WorldFactory([] { return std::make_unique<PosixWorld>(); })));

TEST(PosixFileSystem, RewriteKeepsThePermissionBits) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  // Under the common umask 022 a new file gets 0644, so a rewrite that put a fresh file in place
  // without carrying the mode over would show here.
  ASSERT_EQ(::chmod((world.root() / "records.txt").c_str(), 0640), 0);
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  ASSERT_EQ(world.files().commitRewrite(handle), FileError::None);
  struct stat info {};
  ASSERT_EQ(::stat((world.root() / "records.txt").c_str(), &info), 0);
  // The mask drops the file type: 0100640 becomes 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The kind of lookup matters for ENOENT: a missing file is NoSuchFile, a missing folder
// NoSuchPath.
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
      {posix::NoMediumError, LookupKind::File, FileError::NotReady},
      {posix::UnknownMediumError, LookupKind::File, FileError::UnknownMedia},
  };
  for (const auto& c : cases) EXPECT_EQ(fileErrorFromErrno(c.error, c.kind), c.expected) << c.error;
}

}  // namespace
}  // namespace pitboard

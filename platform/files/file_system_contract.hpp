#pragma once
// The contract of FileSystem as tests check it on every disk: the in-memory
// one (file_system_contract_test.cpp, which holds the contract's tests) and
// each system's real one (posix_file_system_test.cpp,
// windows_file_system_test.cpp), so that they cannot drift apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/file_system.hpp"

namespace pitboard {

// A disk to test on, with its own ways to lay out and look at files. Paths
// use "/" between names.
class World {
 public:
  virtual ~World() = default;
  virtual FileSystem& files() = 0;
  virtual void addFolder(const std::string& path) = 0;
  virtual void addFile(const std::string& path, const std::string& bytes) = 0;
  virtual std::optional<std::string> contents(const std::string& path) = 0;
  // Sorted.
  virtual std::vector<std::string> entries(const std::string& folder) = 0;
  // A folder can hold two names that differ only in letter case (not so on
  // Windows, whose file systems match names without regard to case).
  virtual bool holdsNamesDifferingOnlyInCase() const { return true; }
};

using WorldFactory = std::function<std::unique_ptr<World>()>;

class FileSystemContract : public ::testing::TestWithParam<WorldFactory> {
 protected:
  void SetUp() override { world_ = GetParam()(); }

  std::string readWhole(const std::string& name) {
    FileHandle handle = -1;
    if (world_->files().openForReading(name, handle) != FileError::None) return "<cannot open>";
    std::string bytes;
    std::uint8_t block[512];
    for (std::size_t got = 1; got != 0;) {
      EXPECT_EQ(world_->files().read(handle, block, got), FileError::None);
      bytes.append(reinterpret_cast<const char*>(block), got);
    }
    EXPECT_EQ(world_->files().close(handle), FileError::None);
    return bytes;
  }

  void rewrite(const std::string& name, const std::string& bytes, bool commit) {
    FileHandle handle = -1;
    ASSERT_EQ(world_->files().openForRewrite(name, handle), FileError::None);
    ASSERT_EQ(
        world_->files().write(
            handle, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
        FileError::None);
    if (commit)
      EXPECT_EQ(commitReplacing(handle), FileError::None);
    else
      world_->files().abandonRewrite(handle);
  }

  FileError commitReplacing(FileHandle handle) {
    bool replaced = false;
    const FileError error = world_->files().commitRewrite(handle, replaced);
    EXPECT_EQ(replaced, error == FileError::None);
    return error;
  }

  std::unique_ptr<World> world_;
};

}  // namespace pitboard

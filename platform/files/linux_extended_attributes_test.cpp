/*
 * Sets a user attribute on a file in a temporary folder, rewrites the file through the POSIX file
 * system and checks that the replacement still carries it. Skips where the attribute cannot be
 * set.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/posix_file_system.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

TEST(LinuxExtendedAttributes, RewriteKeepsThem) {
  // mkdtemp replaces the X's in place, hence the writable string.
  std::string pattern = (fs::temp_directory_path() / "pitboard-xattr-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  const fs::path path = root / "records.txt";
  std::ofstream(path, std::ios::binary) << "old";
  if (::setxattr(path.c_str(), "user.league", "east", 4, 0) != 0) {
    fs::remove_all(root);
    GTEST_SKIP() << "no user extended attributes on " << root;
  }
  {
    const auto files = makePosixFileSystem(root.c_str());
    FileHandle handle = -1;
    ASSERT_EQ(files->openForRewrite("records.txt", handle), FileError::None);
    bool replaced = false;
    ASSERT_EQ(files->commitRewrite(handle, replaced), FileError::None);
  }
  char value[8] = {};
  // The 4 is the length of "east" without a NUL; the zeroed buffer ends the string for the
  // comparison below.
  EXPECT_EQ(::getxattr(path.c_str(), "user.league", value, sizeof value), 4);
  EXPECT_STREQ(value, "east");
  fs::remove_all(root);
}

}  // namespace
}  // namespace pitboard

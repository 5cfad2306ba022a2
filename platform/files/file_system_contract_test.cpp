// The same contract, checked on the in-memory disk here and on each system's
// real one beside it (platform/files/file_system_contract.hpp), so that the two
// cannot drift apart.

#include "platform/files/file_system_contract.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.hpp"

namespace pitboard {
namespace {

// Each call goes to one fake_, so what a test changes through files() is what contents() and
// entries() then show. holdsNamesDifferingOnlyInCase() keeps its default of true, so the test of
// names that differ in case alone runs on this disk rather than being skipped.
class FakeWorld final : public World {
 public:
  FileSystem& files() override { return fake_; }
  void addFolder(const std::string& path) override { fake_.addFolder(path); }
  void addFile(const std::string& path, const std::string& bytes) override {
    fake_.addFile(path, bytes);
  }
  std::optional<std::string> contents(const std::string& path) override {
    return fake_.contents(path);
  }
  std::vector<std::string> entries(const std::string& folder) override {
    return fake_.entries(folder);
  }

 private:
  // files() hands out a reference to this member, so a FileSystem& held by a test is good only
  // while its world_ lives.
  FakeFileSystem fake_;
};

TEST_P(FileSystemContract, ChangesFolderDownAndBackUp) {
  world_->addFile("top.txt", "top");
  world_->addFile("tracks/atlanta/records.txt", "deep");
  FileSystem& files = world_->files();
  // One call goes down two folders, and each ".." below climbs one, so it takes two of them to
  // reach top.txt again. The path given to the file system is separated by backslashes, while the
  // world's own paths use "/".
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "deep");
  ASSERT_EQ(files.changeFolder(".."), FileError::None);
  ASSERT_EQ(files.changeFolder(".."), FileError::None);
  EXPECT_EQ(readWhole("top.txt"), "top");
}

TEST_P(FileSystemContract, FolderPassedOnTheWayDownIsThereOnTheWayUp) {
  world_->addFile("tracks/list.txt", "middle");
  world_->addFile("tracks/atlanta/records.txt", "deep");
  world_->addFile("tracks/bristol/records.txt", "beside");
  FileSystem& files = world_->files();
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  ASSERT_EQ(files.changeFolder(".."), FileError::None);
  EXPECT_EQ(readWhole("list.txt"), "middle");
  // A ".." may stand in the middle of a path: from tracks this goes into atlanta, back to tracks
  // and into bristol.
  ASSERT_EQ(files.changeFolder("atlanta\\..\\bristol"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "beside");
  ASSERT_EQ(files.changeFolder("..\\.."), FileError::None);
  // This works only if the call before it climbed both levels, from tracks/bristol to the start
  // folder, since tracks is looked up there. The letters differ from those on the disk on purpose.
  ASSERT_EQ(files.changeFolder("TRACKS\\Atlanta"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "deep");
}

TEST_P(FileSystemContract, MissingFolderLeavesTheCurrentFolder) {
  world_->addFile("top.txt", "top");
  world_->addFolder("tracks/atlanta");
  world_->addFile("tracks/plain", "not a folder");
  FileSystem& files = world_->files();
  // In order: the last name is missing, the first name is missing, the last name is a file, and an
  // empty name stands at the end or in the middle. An empty name is refused, not skipped.
  for (const char* path :
       {"tracks\\dover", "nothing\\atlanta", "tracks\\plain", "tracks\\", "tracks\\\\atlanta"})
    EXPECT_EQ(files.changeFolder(path), FileError::NoSuchPath) << path;
  // top.txt lies only in the start folder, so a change that failed halfway, for example one left
  // in tracks by "tracks\dover", would make this read return "<cannot open>".
  EXPECT_EQ(readWhole("top.txt"), "top");
}

TEST_P(FileSystemContract, NamesAreFoundWithoutRegardToCase) {
  world_->addFile("TRACKS/ATLANTA/RECORDS.TXT", "dos");
  FileSystem& files = world_->files();
  ASSERT_EQ(files.changeFolder("tracks\\atlanta"), FileError::None);
  EXPECT_EQ(readWhole("records.txt"), "dos");
  rewrite("records.txt", "new", true);
  ASSERT_EQ(files.changeFolder("..\\.."), FileError::None);
  // The file was rewritten under its small-letter name, yet the entry keeps its capitals. The list
  // of exactly one name also shows that neither a second file nor a side file stayed.
  EXPECT_EQ(world_->entries("TRACKS/ATLANTA"), std::vector<std::string>{"RECORDS.TXT"});
  EXPECT_EQ(world_->contents("TRACKS/ATLANTA/RECORDS.TXT"), "new");
}

TEST_P(FileSystemContract, ExactNameWinsThenFirstInByteOrder) {
  if (!world_->holdsNamesDifferingOnlyInCase())
    GTEST_SKIP() << "this disk cannot hold names that differ in case alone";
  world_->addFile("records.txt", "exact");
  world_->addFile("RECORDS.TXT", "capitals");
  world_->addFile("Records.txt", "mixed");
  EXPECT_EQ(readWhole("records.txt"), "exact");
  // No entry is spelled this way, so byte order decides among the three: capitals sort before
  // small letters, which puts RECORDS.TXT ahead of Records.txt and records.txt.
  EXPECT_EQ(readWhole("records.TXT"), "capitals");
}

TEST_P(FileSystemContract, MissingFileIsNoSuchFile) {
  FileHandle handle = -1;
  EXPECT_EQ(world_->files().openForReading("records.txt", handle), FileError::NoSuchFile);
  // A rewrite needs a file to replace; the empty folder checked next shows that the refused open
  // created neither the file nor its side file.
  EXPECT_EQ(world_->files().openForRewrite("records.txt", handle), FileError::NoSuchFile);
  EXPECT_TRUE(world_->entries("").empty());
}

TEST_P(FileSystemContract, ReadsInBlocksThenNothing) {
  // Longer than two of readWhole's 512-byte blocks and no multiple of them: with full reads it
  // arrives as 512, 512 and 276 bytes, then a read of 0 ends the loop.
  const std::string bytes(1300, 'b');
  world_->addFile("records.txt", bytes);
  EXPECT_EQ(readWhole("records.txt"), bytes);
}

TEST_P(FileSystemContract, RewriteKeepsOldContentsUntilCommit) {
  world_->addFile("records.txt", "old");
  FileSystem& files = world_->files();
  FileHandle handle = -1;
  ASSERT_EQ(files.openForRewrite("records.txt", handle), FileError::None);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(files.write(handle, bytes), FileError::None);
  EXPECT_EQ(world_->contents("records.txt"), "old");
  // The old file and the side file that takes the new bytes until the commit.
  EXPECT_EQ(world_->entries("").size(), 2u);
  bool replaced = false;
  ASSERT_EQ(files.commitRewrite(handle, replaced), FileError::None);
  EXPECT_EQ(world_->contents("records.txt"), "new");
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
}

TEST_P(FileSystemContract, AbandonedRewriteLeavesNothingBehind) {
  world_->addFile("records.txt", "old");
  // With false, the helper calls abandonRewrite() after the write instead of committing.
  rewrite("records.txt", "half", false);
  EXPECT_EQ(world_->contents("records.txt"), "old");
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
}

TEST_P(FileSystemContract, SideFileOfAKilledRunIsCleared) {
  world_->addFile("records.txt", "old");
  // The name the side file of records.txt gets, so the rewrite meets it as soon as it starts.
  world_->addFile("records.$$$", "left by a killed run");
  rewrite("records.txt", "new", true);
  EXPECT_EQ(world_->entries(""), std::vector<std::string>{"records.txt"});
  EXPECT_EQ(world_->contents("records.txt"), "new");
}

TEST_P(FileSystemContract, StaleSideFileThatIsAFolderIsNeverRemoved) {
  world_->addFile("records.txt", "old");
  world_->addFolder("records.$$$");
  FileHandle handle = -1;
  // The refusal comes at the open, before a byte is written, and leaves both the folder and the
  // record as they were.
  EXPECT_EQ(world_->files().openForRewrite("records.txt", handle), FileError::NotARegularFile);
  EXPECT_EQ(world_->entries(""), (std::vector<std::string>{"records.$$$", "records.txt"}));
  EXPECT_EQ(world_->contents("records.txt"), "old");
}

// A new file beside an open one (a backup beside its record file) takes the
// place of whatever stands at its name, and never of a folder.
TEST_P(FileSystemContract, NewFileTakesThePlaceOfAFileButNotOfAFolder) {
  const struct {
    bool folderThere;
    FileError start;
  } cases[] = {{false, FileError::None}, {true, FileError::NotARegularFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folderThere ? "a folder there" : "a file there");
    // SetUp() made one world for the whole test; each case needs an empty one, or the second would
    // find the first one's records.bak.
    world_ = GetParam()();
    world_->addFile("records.txt", "record");
    if (c.folderThere)
      world_->addFolder("records.bak");
    else
      world_->addFile("records.bak", "an older backup, longer than the new one");
    FileSystem& files = world_->files();
    FileHandle record = -1;
    // startNewFile() takes this handle as its model, so the record stays open for update until the
    // backup is done.
    ASSERT_EQ(files.openForUpdate("records.txt", record), FileError::None);
    FileHandle backup = -1;
    ASSERT_EQ(files.startNewFile(record, "records.bak", backup), c.start);
    if (c.start == FileError::None) {
      const std::uint8_t bytes[] = {'o', 'l', 'd'};
      ASSERT_EQ(files.write(backup, bytes), FileError::None);
      bool replaced = false;
      ASSERT_EQ(files.commitRewrite(backup, replaced), FileError::None);
      EXPECT_TRUE(replaced);
      // Exactly three bytes: nothing of the longer file that stood there remains after them.
      EXPECT_EQ(world_->contents("records.bak"), "old");
    }
    EXPECT_EQ(files.close(record), FileError::None);
    // The same list holds for both cases: whether the backup was committed or refused, no side
    // file is left.
    EXPECT_EQ(world_->entries(""), (std::vector<std::string>{"records.bak", "records.txt"}));
    EXPECT_EQ(world_->contents("records.txt"), "record");
  }
}

// The parameter is a factory, not a world, so that SetUp() builds a fresh disk for each test.
INSTANTIATE_TEST_SUITE_P(InMemory, FileSystemContract, ::testing::Values(WorldFactory([] {
                           return std::make_unique<FakeWorld>();
                         })));

}  // namespace
}  // namespace pitboard

// The file-system contract on the POSIX system's real disk, and what only
// the POSIX realisation does.

#include "platform/files/posix_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/disk_folder_world.hpp"
#include "platform/files/file_system_contract.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/terminal/standard_streams.hpp"

namespace pitboard {
namespace {

namespace fs = std::filesystem;

// Each world owns a fresh folder under the system's temporary one and removes it with everything
// in it at the end, so no test meets the files of another.
class PosixWorld final : public DiskFolderWorld {
 public:
  PosixWorld() {
    // mkdtemp writes the name it chose over the six X's in place, so the pattern has to be a
    // string of its own that can be changed.
    std::string pattern = (fs::temp_directory_path() / "pitboard-fs-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~PosixWorld() override { fs::remove_all(root_); }
  FileSystem& files() override {
    // Made at the first call and kept from then on: the current folder and the open handles live
    // in this object, so a changeFolder in one call must still hold in the next.
    if (!files_) files_ = makePosixFileSystem(root_.c_str());
    return *files_;
  }

 private:
  std::unique_ptr<FileSystem> files_;
};

// A factory is handed over rather than a world, so that a new temporary folder can be made
// whenever one is wanted.
INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, ::testing::Values(WorldFactory([] {
                           return std::make_unique<PosixWorld>();
                         })));

TEST(PosixFileSystem, RewriteKeepsThePermissionBits) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  // 0640 is not what a new file gets under the common umask 022 (that would be 0644), so the bits
  // match at the end only if the rewrite carried them over.
  ASSERT_EQ(::chmod((world.root() / "records.txt").c_str(), 0640), 0);
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  bool replaced = false;
  ASSERT_EQ(world.files().commitRewrite(handle, replaced), FileError::None);
  struct stat info {};
  ASSERT_EQ(::stat((world.root() / "records.txt").c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A file with a hole of 64 MiB: read as its bytes, the hole passed over.
TEST(PosixFileSystem, PassesOverAHoleAndTellsAFileFromAPipe) {
  PosixWorld world;
  world.addFile("records.txt", "x");
  const std::string path = (world.root() / "records.txt").string();
  constexpr off_t HoleEnd = off_t{64} << 20;
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing past the end lengthens the file without filling the gap: it is now 67,108,867 bytes
    // long, "x" at offset 0 and "end" at 67,108,864.
    ASSERT_EQ(::pwrite(fd, "end", 3, HoleEnd), 3);
    ::close(fd);
  }
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForReading("records.txt", handle), FileError::None);
  EXPECT_FALSE(world.files().mayNeverEnd(handle));
  std::string bytes;
  std::uint64_t passedInAll = 0;
  int reads = 0;
  // A hole is passed before each read, and its length is put into `bytes` as zeros, so `bytes`
  // ends up as plain reading would have delivered it. Only a read that delivers nothing ends the
  // loop; a passed hole may reach up to the end of the file.
  for (;;) {
    std::uint64_t passed = 0;
    ASSERT_EQ(world.files().passHole(handle, passed), FileError::None);
    passedInAll += passed;
    bytes.append(passed, '\0');
    std::uint8_t block[512];
    std::size_t delivered = 0;
    ASSERT_EQ(world.files().read(handle, block, delivered), FileError::None);
    ++reads;
    if (delivered == 0) break;
    bytes.append(reinterpret_cast<const char*>(block), delivered);
  }
  EXPECT_EQ(world.files().close(handle), FileError::None);
  if (passedInAll == 0) GTEST_SKIP() << "this file system tells of no holes (SEEK_DATA)";
  EXPECT_EQ(bytes, "x" + std::string(HoleEnd - 1, '\0') + "end");
  // In blocks of 512 bytes the 64 MiB would take 131,072 reads. The bound leaves room for the
  // whole data blocks that a file system keeps around "x" and "end".
  EXPECT_LT(reads, 1000) << "the hole was read, not passed over";

  ASSERT_EQ(::mkfifo((world.root() / "pipe").c_str(), 0600), 0);
  // Opened for both directions, the pipe has a reader and a writer at once, so neither this open
  // nor the update's has to wait for a partner.
  const int writer = ::open((world.root() / "pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The update reads a pipe; an open for reading alone (the board's) does
  // not wait on one.
  ASSERT_EQ(world.files().openForUpdate("pipe", handle), FileError::None);
  EXPECT_TRUE(world.files().mayNeverEnd(handle));
  EXPECT_EQ(world.files().close(handle), FileError::None);
  EXPECT_EQ(world.files().openForReading("pipe", handle), FileError::NotARegularFile);
  ::close(writer);
}

// A file changed just before it was opened is compared, at the replacement,
// with what was read of it; one too large to keep that way counts as
// changed, and stays as it is.
TEST(PosixFileSystem, AJustChangedFileTooLargeToCompareIsNotReplaced) {
  PosixWorld world;
  // 16,777,217 bytes, one more than 16 MiB.
  const std::string large((std::size_t{1} << 24) + 1, 'x');
  world.addFile("records.txt", large);
  // Its change time made now, as the open comes.
  ASSERT_EQ(::chmod((world.root() / "records.txt").c_str(), 0644), 0);
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForUpdate("records.txt", handle), FileError::None);
  struct stat info {};
  struct timespec now {};
  ASSERT_EQ(::stat((world.root() / "records.txt").c_str(), &info), 0);
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto nanoseconds = [](const struct timespec& t) {
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
  };
  // The age is taken after the open, so at the open the file was no older than this. 40 ms stays
  // below the 50 ms within which changedWithinAClockTick answers true; on a slower run the case
  // under test may not have arisen, and the test is skipped.
  if (nanoseconds(now) - nanoseconds(posix::changeTime(info)) > 40'000'000) {
    static_cast<void>(world.files().close(handle));
    GTEST_SKIP() << "the open came too long after the write for the file to count as just changed";
  }
  std::vector<std::uint8_t> block(1 << 20);
  std::size_t delivered = 0;
  // The whole file has to be read, since what was read is what the commit compares. At 1 MiB a
  // read that is at least 17 reads, and one more that delivers nothing.
  do {
    ASSERT_EQ(world.files().read(handle, block, delivered), FileError::None);
  } while (delivered > 0);
  ASSERT_EQ(world.files().startRewrite(handle), FileError::None);
  // Starts as true, so that the false expected below must have been set by the commit.
  bool replaced = true;
  EXPECT_EQ(world.files().commitRewrite(handle, replaced), FileError::SavedMeanwhile);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(world.contents("records.txt"), large);
}

// The kind of name matters for ENOENT: a missing file and a missing folder on the way are
// different errors to the caller. ENOTDIR and ENAMETOOLONG speak of the path even when a file was
// asked for.
TEST(PosixFileSystem, ErrnoBecomesTheSystemsOwnErrors) {
  const struct {
    int error;
    NameKind kind;
    FileError expected;
  } cases[] = {
      {ENOENT, NameKind::File, FileError::NoSuchFile},
      {ENOENT, NameKind::Folder, FileError::NoSuchPath},
      {ENOTDIR, NameKind::File, FileError::NoSuchPath},
      {ENAMETOOLONG, NameKind::File, FileError::NoSuchPath},
      {ELOOP, NameKind::Folder, FileError::LinkLoop},
      {EACCES, NameKind::File, FileError::AccessDenied},
      {EPERM, NameKind::File, FileError::AccessDenied},
      {EMFILE, NameKind::File, FileError::NoFreeHandle},
      {ENFILE, NameKind::File, FileError::NoFreeHandle},
      {ETXTBSY, NameKind::File, FileError::SharingViolation},
      {EINTR, NameKind::File, FileError::Interrupted},
      {EBUSY, NameKind::File, FileError::SharingViolation},
      {ENOSPC, NameKind::File, FileError::DiskFull},
      {EDQUOT, NameKind::File, FileError::DiskFull},
      {EROFS, NameKind::File, FileError::WriteProtected},
      {ENXIO, NameKind::File, FileError::UnknownUnit},
      {ENODEV, NameKind::File, FileError::UnknownUnit},
      {EIO, NameKind::File, FileError::DeviceFailure},
      {posix::NoMediumError, NameKind::File, FileError::NotReady},
      {posix::UnknownMediumError, NameKind::File, FileError::UnknownMedia},
  };
  // One expectation serves all rows, so the errno is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(fileErrorFromErrno(c.error, c.kind), c.expected) << c.error;
}

// Rewrites `name` of the world's root with `bytes`; the error of the open
// for rewriting or of the commit.
FileError rewriteFile(FileSystem& files, const char* name, const std::string& bytes) {
  FileHandle handle = -1;
  if (const FileError opened = files.openForRewrite(name, handle); opened != FileError::None)
    return opened;
  // A failed write gives the handle up through abandonRewrite, not through a commit, and the
  // caller gets the write's own error.
  if (const FileError written = files.write(
          handle, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      written != FileError::None) {
    files.abandonRewrite(handle);
    return written;
  }
  bool replaced = false;
  // `replaced` is not passed on; the callers look at the folder's contents instead.
  return files.commitRewrite(handle, replaced);
}

// Another program at the file between its read and the commit: a reader
// hinders nothing; a save stands, also one that keeps the length and sets
// the modification time back (as `cp -p` leaves a file); a program that
// holds the file open for writing is one saving it (where leases tell it).
TEST(PosixFileSystem, AnotherProgramsSaveStandsAndAReaderHindersNothing) {
  enum class Other { Reads, SavesKeepingTheTime, HoldsItToWrite };
  const struct {
    Other other;
    FileError commit;
    const char* after;
  } cases[] = {
      {Other::Reads, FileError::None, "new"},
      {Other::SavesKeepingTheTime, FileError::SavedMeanwhile, "OLD"},
      {Other::HoldsItToWrite, FileError::BeingWritten, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    PosixWorld world;
    world.addFile("records.txt", "old");
    const std::string path = (world.root() / "records.txt").string();
    // This case rests on read leases, which not every system or file system grants, so a probe
    // asks first. A lease belongs to the open file, so closing the probe also ends the lease it
    // got.
    if (c.other == Other::HoldsItToWrite) {
      const int probe = ::open(path.c_str(), O_RDONLY);
      const bool leases = posix::takeReadLease(probe) == 0;
      ::close(probe);
      if (!leases) continue;  // nothing tells a writer that has not written yet
    }
    FileHandle handle = -1;
    ASSERT_EQ(world.files().openForUpdate("records.txt", handle), FileError::None);
    std::vector<std::uint8_t> block(512);
    std::size_t delivered = 0;
    ASSERT_EQ(world.files().read(handle, block, delivered), FileError::None);
    ASSERT_EQ(world.files().startRewrite(handle), FileError::None);
    const std::string bytes = "new";
    ASSERT_EQ(
        world.files().write(
            handle, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
        FileError::None);
    // The times are noted before the other program writes, to be put back after its write.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int other = ::open(path.c_str(), c.other == Other::Reads ? O_RDONLY : O_WRONLY);
    ASSERT_GE(other, 0);
    if (c.other == Other::SavesKeepingTheTime) {
      // "OLD" is as long as "old", and the next step sets the modification time back, so neither
      // length nor that time shows the save. The change time cannot be set by a program, and the
      // contents differ: these still give it away.
      ASSERT_EQ(::pwrite(other, "OLD", 3, 0), 3);
      const struct timespec times[2] = {posix::modificationTime(before),
                                        posix::modificationTime(before)};
      ASSERT_EQ(::futimens(other, times), 0);
      ::close(other);
    }
    bool replaced = true;
    EXPECT_EQ(world.files().commitRewrite(handle, replaced), c.commit);
    EXPECT_EQ(replaced, c.commit == FileError::None);
    // The reader and the holder stay open across the commit, since their open descriptor is what
    // the case is about; the saving program closed its own before.
    if (c.other != Other::SavesKeepingTheTime) ::close(other);
    EXPECT_EQ(world.contents("records.txt"), c.after);
    // Whatever the outcome, no side file may be left beside the record.
    EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  }
}

// flock locks belong to an open file, so a second open in this process
// stands for another program's.
TEST(PosixFileSystem, LocksHeldByOthersFailTheRewriteAndLeaveBothFiles) {
  // "records.$$$" is the side file's name for records.txt. A lock on either file means a live
  // program is at work there, so the rewrite must fail before it touches the one or the other.
  for (const char* locked : {"records.txt", "records.$$$"}) {
    PosixWorld world;
    world.addFile("records.txt", "old");
    world.addFile("records.$$$", "a live writer's");
    const int holder = ::open((world.root() / locked).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(rewriteFile(world.files(), "records.txt", "new"), FileError::LockViolation) << locked;
    EXPECT_EQ(world.contents("records.txt"), "old");
    EXPECT_EQ(world.contents("records.$$$"), "a live writer's");
    ::close(holder);
    // The lock went with the holder's descriptor. The side file now counts as a leftover: it no
    // longer stops the rewrite and is gone afterwards.
    EXPECT_EQ(rewriteFile(world.files(), "records.txt", "new"), FileError::None);
    EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
  }
}

#if defined(F_SETLEASE)
// A plain function serves as the pause and carries no state, so the count is kept outside it.
int pauses = 0;
void countPause() { ++pauses; }

// A program that has the file open for writing is waited for: the lease is
// tried again after each pause, 21 times in all, before the file counts as
// being written. A reader holds up nothing.
TEST(PosixFileSystem, TheLeaseWaitsForAWriterAndNotForAReader) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  const std::string path = (world.root() / "records.txt").string();
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  if (posix::takeReadLease(fd) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no lease to be had here";
  }
  // If the lease were still held, the open for writing in the loop would have to wait until it was
  // broken.
  posix::giveBackLease(fd);
  // Pauses come only between tries, so 21 tries make 20 pauses; the writer's case then ends with
  // EAGAIN, while beside a reader the first try succeeds without a pause.
  const struct {
    int flags;
    int lease;
    int pauses;
  } cases[] = {{O_RDONLY, 0, 0}, {O_WRONLY, EAGAIN, posix::LeaseTries - 1}};
  for (const auto& c : cases) {
    const int other = ::open(path.c_str(), c.flags);
    ASSERT_GE(other, 0);
    pauses = 0;
    EXPECT_EQ(posix::takeReadLease(fd, countPause), c.lease) << c.flags;
    EXPECT_EQ(pauses, c.pauses) << c.flags;
    // Given back before the next case opens the file for writing, for the same reason as above.
    posix::giveBackLease(fd);
    ::close(other);
  }
  ::close(fd);
}

// SIGURG comes with the break of a lease and with the break key, and cuts
// a sleep short: the pause sleeps the rest of its time all the same.
std::vector<long> asked;
// Stands in for nanosleep: the first two calls report a signal with half of the time left, the
// third sleeps to its end.
int cutShortTwice(const struct timespec* length, struct timespec* left) {
  asked.push_back(length->tv_nsec);
  if (asked.size() > 2) return 0;
  left->tv_sec = 0;
  left->tv_nsec = length->tv_nsec / 2;
  errno = EINTR;
  return -1;
}

TEST(PosixFileSystem, APauseCutShortBySignalsSleepsItsRest) {
  asked.clear();
  posix::sleepThrough(cutShortTwice, {0, 1'000'000});
  // Each new sleep asks for what the last one left, 1,000,000, then 500,000, then 250,000 ns;
  // asking for the full length again would show 1,000,000 three times.
  EXPECT_EQ(asked, (std::vector<long>{1'000'000, 500'000, 250'000}));
}
#endif

TEST(PosixFileSystem, FilePutInPlaceDuringTheRewriteIsKept) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  FileHandle handle = -1;
  ASSERT_EQ(world.files().openForRewrite("records.txt", handle), FileError::None);
  world.addFile("other.txt", "another program's record");
  // The rename gives the name to another file, while the handle still holds the old one, now
  // without a name. The commit has to notice that the name no longer leads to the file it opened,
  // or it would wipe out the newer record.
  ASSERT_EQ(::rename((world.root() / "other.txt").c_str(), (world.root() / "records.txt").c_str()),
            0);
  bool replaced = false;
  EXPECT_EQ(world.files().commitRewrite(handle, replaced), FileError::SavedMeanwhile);
  EXPECT_EQ(world.contents("records.txt"), "another program's record");
  EXPECT_EQ(world.entries(""), std::vector<std::string>{"records.txt"});
}

TEST(PosixFileSystem, SymbolicLinkIsFollowedAndStays) {
  PosixWorld world;
  world.addFile("shared/atlanta.txt", "old");
  world.addFolder("tracks");
  // A relative link is read from the folder it lies in, so "../shared" starts at tracks, whatever
  // the process's working folder is.
  ASSERT_EQ(::symlink("../shared/atlanta.txt", (world.root() / "tracks/records.txt").c_str()), 0);
  ASSERT_EQ(world.files().changeFolder("tracks"), FileError::None);
  EXPECT_EQ(rewriteFile(world.files(), "records.txt", "new"), FileError::None);
  // A replacement put under the link's own name would have left a plain file here and the old
  // contents in shared.
  EXPECT_TRUE(fs::is_symlink(world.root() / "tracks/records.txt"));
  EXPECT_EQ(world.contents("shared/atlanta.txt"), "new");
  EXPECT_EQ(world.entries("shared"), std::vector<std::string>{"atlanta.txt"});
  EXPECT_EQ(world.entries("tracks"), std::vector<std::string>{"records.txt"});
}

TEST(PosixFileSystem, RewriteKeepsOwnerAndSetIdBits) {
  PosixWorld world;
  world.addFile("records.txt", "old");
  const auto path = world.root() / "records.txt";
  // Only root may give a file to another owner, so without that right just the permission bits are
  // checked.
  const bool privileged = ::geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  // The mode is set after the owner because chown may clear the set-id bits. 06754 is set-user-id
  // (04000) and set-group-id (02000) on top of 0754.
  ASSERT_EQ(::chmod(path.c_str(), privileged ? 06754 : 0754), 0);
  EXPECT_EQ(rewriteFile(world.files(), "records.txt", "new"), FileError::None);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, privileged ? 06754u : 0754u);
  if (privileged) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
}

TEST(StandardStreams, MissingOnesAreOpenedOnTheNullDevice) {
  // The streams are closed in a child, since the test program needs its own to report. The child
  // leaves by _exit, so that neither the test framework's closing work nor buffered output is run
  // twice.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(STDIN_FILENO);
    ::close(STDERR_FILENO);
    openMissingStandardStreams();
    struct stat null {};
    struct stat in {};
    struct stat err {};
    // For a device file st_rdev names the device itself, so equal values mean that the stream
    // really is the null device and not merely some open file.
    const bool onNull = ::stat("/dev/null", &null) == 0 && ::fstat(STDIN_FILENO, &in) == 0 &&
                        ::fstat(STDERR_FILENO, &err) == 0 && in.st_rdev == null.st_rdev &&
                        err.st_rdev == null.st_rdev;
    // The next file opened takes a number of its own.
    const int next = ::open("/dev/null", O_RDONLY);
    ::_exit(onNull && next > STDERR_FILENO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace pitboard

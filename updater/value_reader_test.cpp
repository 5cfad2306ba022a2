/*
 * Runs ValueReader against an in-memory file system and checks the values it hands out, the
 * failure that ends them and how often it goes to the disk. Most tests write bytes to records.txt
 * and let readAll collect values until a read fails or a limit is reached. The tests of holes, of
 * the copy in `fetched` and of repeated reads past the end drive a reader directly, because they
 * need its state between calls or the file system's log.
 */
#include "updater/value_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {
namespace {

using namespace std::string_literals;

struct ReadOutcome {
  std::vector<std::string> values;
  // Stays empty when the limit stopped the reading first, so comparing it with a number also
  // proves that a read did fail.
  std::optional<int> failure;  // of the read after the last value
};

// Reads values until one fails (at most `limit`).
ReadOutcome readAll(FakeFileSystem& files, std::size_t limit = 20) {
  FileHandle handle = -1;
  // Opened as the update opens it, which reads devices and pipes too.
  EXPECT_EQ(files.openForUpdate("records.txt", handle), FileError::None);
  ValueReader reader(files, handle);
  ReadOutcome outcome;
  try {
    while (outcome.values.size() < limit) outcome.values.push_back(reader.readNextValue());
  } catch (const RunFailure& failure) {
    // Only a RunFailure counts as an outcome; the values gathered before it are kept.
    outcome.failure = failure.number();
  }
  // The reader leaves its handle open, so it is closed here, after a failed read as well.
  EXPECT_EQ(files.close(handle), FileError::None);
  return outcome;
}

ReadOutcome readBytes(const std::string& bytes) {
  FakeFileSystem files;
  files.addFile("records.txt", bytes);
  return readAll(files);
}

struct ByteCase {
  const char* name;
  // Cases holding a NUL need the s suffix on their literal, since a plain literal would be cut at
  // the first NUL.
  std::string bytes;
  std::vector<std::string> values;
};

class ValueReaderBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ValueReaderBytes, HandsOutLinesThenFailsPastTheEnd) {
  const ReadOutcome outcome = readBytes(GetParam().bytes);
  EXPECT_EQ(outcome.values, GetParam().values);
  EXPECT_EQ(outcome.failure, failure::InputPastEndOfFile);
}

// One byte short of a block, so that a CR put after it is byte 512 and the byte that decides about
// the line end comes from the next block.
const std::string block511(511, 'x');

// A CR directly after a LF that is part of the value does not end the line: "a\n\rb" stays one
// value. A NUL between the two, though dropped, breaks the pair, so "a\n\0\rb" gives "a\n" and
// "b". Where the LF already belongs to a line end, the next CR does end a line, so "a\r\n\r\n"
// gives "a" and an empty value. NULs alone after the last line still make one empty value, while a
// 1Ah there makes none.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ValueReaderBytes,
    ::testing::Values(
        ByteCase{"CrLf", "a\r\nb\r\n", {"a", "b"}}, ByteCase{"LoneCr", "a\rb\rc", {"a", "b", "c"}},
        ByteCase{"LoneLfIsACharacter", "a\nb\nc\n", {"a\nb\nc\n"}},
        ByteCase{"LfCrAreBothCharacters", "a\n\rb\r\nc", {"a\n\rb", "c"}},
        ByteCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
        ByteCase{"NulBetweenLfAndCr", "a\n\0\rb"s, {"a\n", "b"}},
        ByteCase{"NulInsideLineDropped", "a\0b\r\n"s, {"ab"}},
        ByteCase{"OnlyNulsAfterLastLine", "a\r\n\0\0"s, {"a", ""}},
        ByteCase{"LastLineWithoutEnd", "a\r\nb", {"a", "b"}},
        ByteCase{"EmptyLastLine", "a\r\n\r\n", {"a", ""}}, ByteCase{"EmptyFile", "", {}},
        ByteCase{"EndMarkInsideLine",
                 "ab\x1A"
                 "cd\r\n",
                 {"ab"}},
        ByteCase{"EndMarkBetweenLines",
                 "a\r\n\x1A"
                 "b\r\n",
                 {"a"}},
        ByteCase{
            "BlanksCommasQuotesKept", " \"x, y\"\t \r\n\xB0\xFF\r\n", {" \"x, y\"\t ", "\xB0\xFF"}},
        ByteCase{"CrLfAcrossBlocks", block511 + "\r\nb", {block511, "b"}},
        ByteCase{"CrEndsBlockOtherByteStartsNext", block511 + "\rb\r\n", {block511, "b"}},
        ByteCase{"CrEndsFile", "a\r", {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueReader, ShortReadsAreNotTheEnd) {
  FakeFileSystem files;
  files.addFile("records.txt", "first\r\nsecond\r\n");
  // Pieces of three bytes also part the first CR from its LF: "fir", "st\r", "\nse".
  files.limitReadSize(3);
  EXPECT_EQ(readAll(files).values, (std::vector<std::string>{"first", "second"}));
}

TEST(ValueReader, LongestLineFitsOneMoreFails) {
  const std::string longest(ValueReader::LongestValue, 'L');
  EXPECT_EQ(readBytes(longest + "\r\n").values, std::vector<std::string>{longest});

  // At 32,768 characters the line fails as a whole; no shortened value is handed out.
  const ReadOutcome tooLong = readBytes(longest + "LL\r\n");
  EXPECT_TRUE(tooLong.values.empty());
  EXPECT_EQ(tooLong.failure, failure::IllegalFunctionCall);
}

// From a device or a pipe, NUL bytes are dropped from the value but count
// toward the bytes a line may take, so that an endless run of them ends; a
// file on a disk is read to its end.
TEST(ValueReader, DroppedNulsCountTowardTheLongestLineOfADeviceOnly) {
  // Exactly LongestLine bytes, 16,777,216, of which only two reach the value. The line end after
  // them does not count, so this still fits, and one more NUL is too many.
  const std::string most = "ab" + std::string(ValueReader::LongestLine - 2, '\0');
  const auto fromDevice = [](const std::string& bytes) {
    FakeFileSystem files;
    files.addFile("records.txt", bytes);
    files.makeEndless("records.txt");
    return readAll(files);
  };
  const ReadOutcome fits = fromDevice(most + "\r\nnext\r\n");
  EXPECT_EQ(fits.values, (std::vector<std::string>{"ab", "next"}));

  const ReadOutcome tooLong = fromDevice(most + "\0\r\nnext\r\n"s);
  EXPECT_TRUE(tooLong.values.empty());
  EXPECT_EQ(tooLong.failure, failure::IllegalFunctionCall);

  EXPECT_EQ(readBytes(most + "\0\r\nnext\r\n"s).values, (std::vector<std::string>{"ab", "next"}));
  // The same excess of NULs on a disk is no failure: it reads as one empty value, and then the
  // file is at its end.
  const ReadOutcome onlyNuls = readBytes(std::string(ValueReader::LongestLine + 1, '\0'));
  EXPECT_EQ(onlyNuls.values, std::vector<std::string>{""});
  EXPECT_EQ(onlyNuls.failure, failure::InputPastEndOfFile);
}

// A record file whose runs of NUL bytes are holes, open for reading.
struct SparseFile {
  explicit SparseFile(const std::string& bytes) {
    files.addFile("records.txt", bytes);
    files.makeSparse("records.txt");
    EXPECT_EQ(files.openForReading("records.txt", handle), FileError::None);
  }
  // Runs after a reader declared later in the test is gone, so the reader never outlives the file
  // system it refers to.
  ~SparseFile() { EXPECT_EQ(files.close(handle), FileError::None); }
  FakeFileSystem files;
  FileHandle handle = -1;
};

// A hole is passed over in one step where the disk tells of it, with what
// reading its NUL bytes would give: the values, the NUL standing between a
// LF and a CR, and the file's bytes for a copy of it.
TEST(ValueReader, HolesArePassedOverAsTheirNulBytesWouldBeRead) {
  const std::string hole(1'000'000, '\0');
  // The first hole stands between a LF and a CR, so that CR must end the line as it would after a
  // single NUL; the second follows the last value and must still reach `fetched`.
  const std::string bytes = "a\n" + hole + "\rnext" + hole;
  SparseFile file(bytes);
  std::string fetched;
  ValueReader reader(file.files, file.handle, &fetched);
  EXPECT_EQ(reader.readNextValue(), "a\n");
  EXPECT_EQ(reader.readNextValue(), "next");
  EXPECT_THROW(reader.readNextValue(), RunFailure);
  EXPECT_EQ(fetched, bytes);
  int reads = 0;
  for (const auto& entry : file.files.log()) reads += entry.rfind("read", 0) == 0;
  // Reading these 2,000,007 bytes block by block would take over 3,900 reads.
  EXPECT_LT(reads, 10);
}

// The rest of a file read for a copy of it stops past MostFetched bytes,
// however far the file goes on (here a hole passed over).
TEST(ValueReader, TheRestOfAFileIsReadToItsEndOrToTheMostKept) {
  // Six bytes precede the tail, so the first file has 1,006 bytes and is read whole, while the
  // second is six bytes past MostFetched and must be reported as cut.
  for (const std::size_t tail : {std::size_t{1000}, std::size_t{ValueReader::MostFetched}}) {
    const std::string bytes = "a\r\nb\r\n" + std::string(tail, '\0');
    SparseFile file(bytes);
    std::string fetched;
    ValueReader reader(file.files, file.handle, &fetched);
    EXPECT_EQ(reader.readNextValue(), "a");
    const bool whole = reader.readToTheEnd();
    EXPECT_EQ(whole, tail == 1000) << tail;
    if (whole) {
      EXPECT_EQ(fetched, bytes);
    }
    EXPECT_LE(fetched.size(), ValueReader::MostFetched);
  }
}

TEST(ValueReader, ReadsWholeBlocksAndNothingPastTheLastValue) {
  FakeFileSystem files;
  std::string bytes;
  for (int line = 0; line < 9; ++line) bytes += "FASTN Somebody\r\n";
  bytes += std::string(100000, 'z');
  files.addFile("records.txt", bytes);
  // Nine lines of 16 bytes take 144 bytes, so one block serves them all. The limit of nine
  // matters: a tenth value would run into the long run of z and cause more reads.
  readAll(files, 9);
  std::vector<std::string> reads;
  for (const auto& entry : files.log())
    if (entry.rfind("read", 0) == 0) reads.push_back(entry);
  EXPECT_EQ(reads, std::vector<std::string>{"read 512"});
}

TEST(ValueReader, AfterTheEndTheFileIsNotAskedAgain) {
  FakeFileSystem files;
  // The literal is split because a b directly after \x1A would be taken as another hex digit.
  files.addFile("records.txt",
                "a\x1A"
                "b");
  FileHandle handle = -1;
  ASSERT_EQ(files.openForReading("records.txt", handle), FileError::None);
  ValueReader reader(files, handle);
  EXPECT_EQ(reader.readNextValue(), "a");
  // Counted after the first value, so that any further call to the file system by the failing
  // reads would show as a longer log.
  const auto reads = files.log().size();
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THROW(reader.readNextValue(), RunFailure);
  EXPECT_EQ(files.log().size(), reads);
}

TEST(ValueReader, ReadErrorsBecomeFailures) {
  const std::pair<FileError, int> cases[] = {
      {FileError::SharingViolation, failure::PermissionDenied},
      {FileError::LockViolation, failure::PermissionDenied},
      {FileError::AccessDenied, failure::PathFileAccessError},
      {FileError::NotReady, failure::DiskNotReady},
      {FileError::DeviceFailure, failure::DeviceIoError},
  };
  for (const auto& [error, expected] : cases) {
    // A new file system for each case keeps one fault from reaching the next.
    FakeFileSystem files;
    files.addFile("records.txt", "a\r\n");
    files.injectFault(FakeFileSystem::Operation::Read, error);
    EXPECT_EQ(readAll(files).failure, expected) << describe(error);
  }
}

TEST(ValueReader, ReadErrorAtTheLookAheadFailsACompleteValue) {
  FakeFileSystem files;
  // The CR is the last byte of the first block, so finding out whether a LF follows takes a second
  // read. When that read fails the value is not handed out, although all its characters have
  // arrived.
  files.addFile("records.txt", block511 + "\r\nb");
  files.injectFault(FakeFileSystem::Operation::Read, FileError::DeviceFailure, 1);
  const ReadOutcome outcome = readAll(files);
  EXPECT_TRUE(outcome.values.empty());
  EXPECT_EQ(outcome.failure, failure::DeviceIoError);
}

}  // namespace
}  // namespace pitboard

// Fuzzes the update of one record file: the input is the file's bytes.
//
// The expected outcome is worked out here from a reading of the bytes of
// its own, kept deliberately plain (one pass, no blocks, no stepping back),
// so that the reader's block handling and look-ahead are checked against
// something that has neither. The update must then give exactly that: the
// same new bytes, or the same failure with the file untouched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_file_system.hpp"
#include "runctl/run_failure.hpp"
#include "updater/record_update.hpp"
#include "updater/time_text.hpp"

namespace {

using pitboard::FakeFileSystem;
using pitboard::RunFailure;

constexpr std::size_t ValueCount = 9;
constexpr std::size_t LongestValue = 32766;
constexpr std::size_t LabelLength = 6;
constexpr const char* Folder = "track";
constexpr const char* RecordFile = "track/records.txt";

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

struct NineValues {
  std::array<std::string, ValueCount> values;
  std::optional<int> failure;
};

// A line ends at a CR unless a LF came right before it in the same line; a
// LF right after that CR belongs to the line end. NUL bytes are dropped but
// still stand between a LF and a CR. The first 1Ah ends the file.
NineValues readNineValues(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  NineValues read;
  std::size_t position = 0;
  for (auto& value : read.values) {
    if (position == bytes.size()) {
      read.failure = pitboard::failure::InputPastEndOfFile;
      return read;
    }
    char previous = '\0';
    while (position < bytes.size()) {
      const char byte = bytes[position++];
      if (byte == '\r' && previous != '\n') {
        if (position < bytes.size() && bytes[position] == '\n') ++position;
        break;
      }
      previous = byte;
      if (byte != '\0') value += byte;
    }
    if (value.size() > LongestValue) {
      read.failure = pitboard::failure::IllegalFunctionCall;
      return read;
    }
  }
  return read;
}

std::string afterLabel(const std::string& value) {
  return value.size() > LabelLength ? value.substr(LabelLength) : std::string();
}

struct Pair {
  std::string name;
  std::string timeText;
};

struct Expected {
  std::optional<int> failure;  // none: the update succeeds
  std::array<std::string, ValueCount> values;
  std::array<Pair, 3> pairs;
  std::size_t fastest = 0;
};

// The conversion has a fuzz target of its own; here it is taken as it is, and
// what is checked is that the update converts the right texts in the right
// order, chooses by the results and writes the right bytes.
Expected expectedOutcome(std::string_view bytes) {
  const NineValues read = readNineValues(bytes);
  Expected expected;
  expected.failure = read.failure;
  if (read.failure) return expected;
  const auto& v = expected.values = read.values;
  // Pair 3 holds its time before its name.
  expected.pairs = {{{afterLabel(v[0]), afterLabel(v[1])},
                     {afterLabel(v[2]), afterLabel(v[3])},
                     {afterLabel(v[8]), afterLabel(v[7])}}};
  std::array<float, 3> times{};
  for (std::size_t i = 0; i < times.size(); ++i) {
    try {
      times[i] = pitboard::roundToSingle(pitboard::textToNumber(expected.pairs[i].timeText));
    } catch (const RunFailure& failure) {
      expected.failure = failure.number();
      return expected;
    }
  }
  // The smallest time; on a tie the earlier pair.
  for (std::size_t i = 1; i < times.size(); ++i)
    if (times[i] < times[expected.fastest]) expected.fastest = i;
  return expected;
}

std::string firstTwoLines(const Pair& pair) {
  return "FASTN " + pair.name + "\r\n" + "FASTT " + pair.timeText + "\r\n";
}

// Checked piece by piece before the whole, so that a broken file names what
// is wrong with it.
void checkNewFile(const std::string& contents, const Expected& expected) {
  std::string unchangedLines;
  for (std::size_t i = 2; i < ValueCount; ++i) unchangedLines += expected.values[i] + "\r\n";
  require(contents.size() >= unchangedLines.size() &&
              contents.compare(contents.size() - unchangedLines.size(), std::string::npos,
                               unchangedLines) == 0,
          "values 3 to 9 come back unchanged on lines 3 to 9, each ended by CR LF");
  const std::string head = contents.substr(0, contents.size() - unchangedLines.size());
  bool fromAPair = false;
  for (const Pair& pair : expected.pairs) fromAPair = fromAPair || head == firstTwoLines(pair);
  require(fromAPair, "lines 1 and 2 are FASTN and FASTT with the name and time text of one pair");
  require(head == firstTwoLines(expected.pairs[expected.fastest]),
          "lines 1 and 2 hold the fastest pair");
}

bool updateCanRaise(int number) {
  using namespace pitboard::failure;
  for (const int raised :
       {IllegalFunctionCall, Overflow, TypeMismatch, OutOfStringSpace, InputPastEndOfFile})
    if (number == raised) return true;
  return false;
}

// Short reads put the block ends, and so the CR LF pairs split across two
// blocks, at other places than 512-byte reads do.
void checkUpdate(std::string_view bytes, const Expected& expected,
                 std::optional<std::size_t> readLimit) {
  FakeFileSystem files;
  files.addFile(RecordFile, std::string(bytes));
  require(files.changeFolder(Folder) == pitboard::FileError::None,
          "the track folder can be made current");
  if (readLimit) files.limitReadSize(*readLimit);

  std::optional<int> failure;
  try {
    pitboard::updateRecordFile(files);
  } catch (const RunFailure& raised) {
    failure = raised.number();
  }

  require(files.openFiles() == 0, "no file stays open");
  require(files.entries(Folder) == std::vector<std::string>{"records.txt"},
          "no other file is left in the folder");
  require(files.currentFolder() == Folder, "the current folder stays as it was");
  const std::optional<std::string> contents = files.contents(RecordFile);
  require(contents.has_value(), "the record file is still there");
  if (failure) {
    require(updateCanRaise(*failure), "the failure is one that the update raises");
    require(failure == expected.failure, "the failure is the one the bytes call for");
    require(*contents == bytes, "a failed update leaves the file byte for byte as it was");
  } else {
    require(!expected.failure, "the update fails when the bytes call for a failure");
    checkNewFile(*contents, expected);
  }
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211u;
  }
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Expected expected = expectedOutcome(bytes);
  checkUpdate(bytes, expected, std::nullopt);
  checkUpdate(bytes, expected, 1 + fnv1a(bytes) % 511);
  return 0;
}

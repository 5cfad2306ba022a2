#include "updater/value_reader.hpp"

#include <new>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {

namespace {
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t NUL = 0x00;
constexpr std::uint8_t EndOfFileMark = 0x1A;
}  // namespace

void ValueReader::keep(const std::uint8_t* bytes, std::uint64_t count) {
  if (!fetched_ || fetchedCut_ || count == 0) return;
  if (count > MostFetched - fetched_->size()) {
    fetchedCut_ = true;
    return;
  }
  try {
    if (bytes)
      fetched_->append(reinterpret_cast<const char*>(bytes), count);
    else
      fetched_->append(count, '\0');
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::OutOfStringSpace);
  }
}

void ValueReader::passHole() {
  std::uint64_t passed = 0;
  const FileError error = files_.passHole(handle_, passed);
  if (error != FileError::None) raiseFileFailure(error, FileStep::Access);
  keep(nullptr, passed);
}

void ValueReader::fetchBlock() {
  breakCheck();
  // A block that ended in a NUL may have run into a hole: its NUL bytes, all
  // dropped, are passed over at once, however many.
  if (blockLength_ > 0 && blockBuffer_[blockLength_ - 1] == NUL) passHole();
  std::size_t delivered = 0;
  const FileError error = files_.read(handle_, blockBuffer_, delivered);
  if (error != FileError::None) raiseFileFailure(error, FileStep::Access);
  // A block shorter than a full one is not yet the end: only an empty read is.
  if (delivered == 0) {
    inputRemains_ = false;
    fileEnded_ = true;
  }
  blockLength_ = static_cast<std::uint16_t>(delivered);
  nextPos_ = 0;
  keep(blockBuffer_.data(), delivered);
}

bool ValueReader::readToTheEnd() {
  inputRemains_ = false;
  while (!fileEnded_ && !fetchedCut_) fetchBlock();
  return !fetchedCut_;
}

std::optional<std::uint8_t> ValueReader::nextByte() {
  if (!inputRemains_) return std::nullopt;
  if (nextPos_ == blockLength_) {
    fetchBlock();
    if (!inputRemains_) return std::nullopt;
  }
  const std::uint8_t byte = blockBuffer_[nextPos_++];
  if (byte == EndOfFileMark) {
    --nextPos_;
    inputRemains_ = false;
    return std::nullopt;
  }
  return byte;
}

std::string ValueReader::readNextValue() {
  std::optional<std::uint8_t> byte = nextByte();
  if (!byte) {
    // Cut short a moment ago: caught half-saved by another program, which
    // is no damage to restore from a copy. Lines that end in LF alone are
    // the file's own, however new.
    if (!lineFeedInValue_ && files_.changedLately(handle_))
      raiseFileFailure(FileError::BeingWritten, FileStep::Access);
    raiseFailure(failure::InputPastEndOfFile);
  }
  std::string value;
  try {
    bool afterLineFeed = false;
    std::size_t bytesTaken = 0;
    for (; byte; byte = nextByte()) {
      if (*byte == CR && !afterLineFeed) {
        const auto following = nextByte();
        if (following && *following != LF) unreadByte();
        break;
      }
      // Dropped NUL bytes count here, so that a device's endless line of
      // nothing but NULs ends too.
      if (endless_ && ++bytesTaken > LongestLine) raiseFailure(failure::IllegalFunctionCall);
      // A NUL is dropped, but it still stands between a LF and a CR.
      afterLineFeed = *byte == LF;
      lineFeedInValue_ |= afterLineFeed;
      if (*byte == NUL) continue;
      if (value.size() == LongestValue) raiseFailure(failure::IllegalFunctionCall);
      value.push_back(static_cast<char>(*byte));
    }
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::OutOfStringSpace);
  }
  return value;
}

}  // namespace pitboard

#pragma once
// Hands out the lines of an open record file one at a time. A line ends at a
// CR (a LF right after it belongs to the line end); a lone LF, commas,
// quotation marks and blanks are ordinary characters; NUL bytes are dropped;
// the first 1Ah byte ends the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/file_system.hpp"

namespace pitboard {

class ValueReader {
 public:
  static constexpr std::size_t BlockSize = 512;
  static constexpr std::size_t LongestValue = 32766;
  // The most bytes one line may take from a device or a pipe, its dropped
  // NUL bytes included, so that one that never ends (/dev/zero) ends the
  // read: far beyond any line of a record file, reached in moments. A file
  // on a disk is read to its end, its holes passed over at once.
  static constexpr std::size_t LongestLine = std::size_t{1} << 24;

  // Reads from `handle`, which stays open and is never moved back. Where
  // `fetched` is given, every block read from the file is appended to it,
  // bytes after a 1Ah included: what it holds is the file from its start.
  ValueReader(FileSystem& files, FileHandle handle, std::string* fetched = nullptr)
      : files_(files), handle_(handle), fetched_(fetched), endless_(files.mayNeverEnd(handle)) {}
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  // The next line, without its line end. Raises 62 when nothing is left,
  // 5 for a line longer than LongestValue characters (or LongestLine bytes
  // of a device or a pipe), 70 or 75 when a read fails.
  std::string readNextValue();

  // The most of the file that `fetched` takes: far beyond any record file
  // (nine lines of 32,766 characters), reached in moments by a device or a
  // huge hole.
  static constexpr std::uint64_t MostFetched = std::uint64_t{1} << 24;

  // Reads the rest of the file through the same handle, to its end, so that
  // `fetched` holds the whole file as on disk; false where the file goes on
  // past MostFetched bytes (`fetched` then holds that many, and the rest is
  // not read). Raises 70 or 75 when a read fails, 14 when the bytes do not
  // fit in memory. No value is left then.
  [[nodiscard]] bool readToTheEnd();

 private:
  std::optional<std::uint8_t> nextByte();
  void unreadByte() { --nextPos_; }
  void fetchBlock();
  void passHole();
  // Adds to `fetched` (null `bytes`: that many NUL bytes, a hole passed).
  void keep(const std::uint8_t* bytes, std::uint64_t count);

  FileSystem& files_;
  FileHandle handle_;
  std::string* fetched_;
  const bool endless_;
  std::array<std::uint8_t, BlockSize> blockBuffer_{};
  std::uint16_t blockLength_ = 0;
  std::uint16_t nextPos_ = 0;
  bool inputRemains_ = true;
  bool fileEnded_ = false;        // a read delivered nothing
  bool lineFeedInValue_ = false;  // a value so far held a LF
  bool fetchedCut_ = false;       // the file went on past MostFetched
};

}  // namespace pitboard

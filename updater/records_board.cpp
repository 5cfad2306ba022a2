#include "updater/records_board.hpp"

#include <array>
#include <string>

#include "runctl/file_failures.hpp"
#include "updater/track_folders.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {

namespace {

// The whole file as it is on disk, also what follows its ninth line.
std::string wholeFile(FileSystem& files) {
  FileHandle handle = -1;
  if (const FileError error = files.openForReading(RecordFileName, handle);
      error != FileError::None)
    raiseFileFailure(error, FileStep::OpenForReading);
  std::string bytes;
  std::array<std::uint8_t, 4096> block{};
  for (;;) {
    std::size_t delivered = 0;
    const FileError error = files.read(handle, block, delivered);
    if (error != FileError::None) {
      files.close(handle);
      raiseFileFailure(error, FileStep::Access);
    }
    if (delivered == 0) break;
    bytes.append(reinterpret_cast<const char*>(block.data()), delivered);
  }
  if (const FileError error = files.close(handle); error != FileError::None)
    raiseFileFailure(error, FileStep::Access);
  return bytes;
}

BoardRow readRow(FileSystem& files, int position) {
  BoardRow row;
  row.track = position;
  StepSubject subject;
  subject.enterTrack(position);
  bool entered = false;
  try {
    changeFolder(files, TrackFolderList[static_cast<std::size_t>(position - 1)]);
    entered = true;
    RecordContents contents = readRecordFile(files, subject);
    row.changes = newRecordContents(contents) != wholeFile(files);
    row.contents = std::move(contents);
  } catch (const RunFailure& failure) {
    row.failure = failure;
    row.failedAt = subject;
  }
  if (entered) {
    changeFolder(files, "..");
    changeFolder(files, "..");
  }
  return row;
}

}  // namespace

const RecordPair* replacedPair(const RecordContents& contents) {
  return contents.fastest == 1 ? nullptr : &contents.pairs[0];
}

std::vector<std::optional<std::size_t>> fastestAcross(
    const std::vector<std::vector<BoardRow>>& boards) {
  std::vector<std::optional<std::size_t>> fastest(TrackFolderList.size());
  for (std::size_t track = 0; track < fastest.size(); ++track) {
    const RecordPair* best = nullptr;
    for (std::size_t board = 0; board < boards.size(); ++board) {
      const BoardRow& row = boards[board][track];
      if (!row.contents) continue;
      const RecordPair& top = topPair(*row.contents);
      // Only a strictly smaller time wins, as in chooseFastest.
      if (!best || top.time < best->time) {
        best = &top;
        fastest[track] = board;
      }
    }
  }
  return fastest;
}

std::vector<BoardRow> readRecordsBoard(FileSystem& files) {
  std::vector<BoardRow> board;
  for (int position = 1; position <= static_cast<int>(TrackFolderList.size()); ++position)
    board.push_back(readRow(files, position));
  return board;
}

}  // namespace pitboard

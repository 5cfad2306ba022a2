/*
 * Reads each track's record file into a board row, and compares the finished boards of several
 * installations. readRecordsBoard calls readRow for one track after another; a RunFailure from
 * entering or reading a track stays on its row. fastestAcross and replacedPair work on rows
 * already read and touch no disk.
 */
#include "updater/records_board.hpp"

#include <array>
#include <string>

#include "updater/track_folders.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {

namespace {

BoardRow readRow(FileSystem& files, int position) {
  BoardRow row;
  row.track = position;
  StepSubject subject;
  subject.enterTrack(position);
  bool entered = false;
  try {
    changeFolder(files, TrackFolderList[static_cast<std::size_t>(position - 1)]);
    entered = true;
    std::string wholeFile;
    RecordContents contents = readRecordFile(files, subject, &wholeFile);
    // The comparison needs contents whole, so it comes before the move.
    row.changes = newRecordContents(contents) != wholeFile;
    row.contents = std::move(contents);
  } catch (const RunFailure& failure) {
    row.failure = failure;
    row.failedAt = subject;
  }
  // A track folder lies two levels down, as "tracks\atlanta", so two steps lead back. A folder not
  // entered needs none. A failure here is outside the try and ends the whole board.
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
      // The index is unchecked: each board needs a row for every track.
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

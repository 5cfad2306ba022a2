#pragma once
// The records board: every track's record file read as an update would read
// it, and nothing written. A track that cannot be read has its failure on
// its row, and the board goes on with the next.

#include <optional>
#include <vector>

#include "platform/files/file_system.hpp"
#include "runctl/run_failure.hpp"
#include "runctl/step_subject.hpp"
#include "updater/record_update.hpp"

namespace pitboard {

struct BoardRow {
  int track = 0;  // 1 to 16, TrackFolderList order
  // What was read, where the file could be read.
  std::optional<RecordContents> contents;
  // An update would write other bytes than the file holds.
  bool changes = false;
  // Where it could not: the failure, and the step it came from.
  std::optional<RunFailure> failure;
  StepSubject failedAt;
};

// Reads the board from the installation folder, which is current before and
// after. Uses only the file system's folder changes, opens for reading, reads
// and closes. Raises RunFailure only when the way back to the installation
// folder fails, and BreakTaken for a stop.
std::vector<BoardRow> readRecordsBoard(FileSystem& files);

// The pair now on lines 1 and 2 where an update puts another pair there,
// which is then gone from them; null where the first pair stays on top.
const RecordPair* replacedPair(const RecordContents& contents);

// For the boards of several installations, each in TrackFolderList order:
// per track, the index of the board whose top pair is fastest, the earlier
// board on a tie, as a tie in a file goes to the earlier pair; none where
// no board could read that track.
std::vector<std::optional<std::size_t>> fastestAcross(
    const std::vector<std::vector<BoardRow>>& boards);

}  // namespace pitboard

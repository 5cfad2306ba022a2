#pragma once
// The update of one track's record file: the fastest of its three name and
// time pairs moves to the first two lines, the other lines stay as they are.

#include <array>
#include <string>

#include "platform/files/file_system.hpp"
#include "runctl/step_subject.hpp"

namespace pitboard {

// The record file's name in every track folder.
inline constexpr const char* RecordFileName = "records.txt";

// Rewrites the record file of the current folder. Leaves the current folder
// and every other file as they were; no file is open when it returns.
// Raises RunFailure on any failure.
void updateRecordFile(FileSystem& files);
// What an update does besides the rewrite.
struct UpdateOptions {
  // --backup: the old contents kept in records.bak before the bytes change.
  bool backup = false;
};
// A name-and-time pair: the texts after the six-character labels, and the
// time they give.
struct RecordPair {
  std::string name;
  std::string timeText;
  float time = 0;
};

// What an update did to its file, for the account at the run's end.
struct UpdateOutcome {
  RecordPair top;       // the pair now on lines 1 and 2
  RecordPair replaced;  // the pair that stood there before
  bool newTop = false;  // another pair than the first one read is on top now
  bool backedUp = false;  // --backup: the old bytes went to records.bak
};

// The same, keeping `subject` up to date on what is being read or written.
UpdateOutcome updateRecordFile(FileSystem& files, StepSubject& subject,
                               const UpdateOptions& options = {});

// What the update reads of a record file, and the pair it chooses.
struct RecordContents {
  std::array<std::string, 9> values;  // the nine lines, without line ends
  std::array<RecordPair, 3> pairs;
  int fastest = 1;  // 1, 2 or 3
};

// The chosen pair, which an update puts on lines 1 and 2.
inline const RecordPair& topPair(const RecordContents& contents) {
  return contents.pairs[static_cast<std::size_t>(contents.fastest - 1)];
}

// Reads the record file of the current folder as the update does, and
// chooses; writes nothing. Where `wholeFile` is given, it receives every
// byte of the file as on disk (also what follows its ninth line), read
// through the same open file. Raises RunFailure as the update would.
RecordContents readRecordFile(FileSystem& files, StepSubject& subject,
                              std::string* wholeFile = nullptr);

// The bytes an update would write for these contents.
std::string newRecordContents(const RecordContents& contents);

// 1, 2 or 3: the pair with the smallest time, the earlier pair on a tie.
int chooseFastest(float time1, float time2, float time3);

}  // namespace pitboard

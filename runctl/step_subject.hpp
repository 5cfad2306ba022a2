#pragma once
// What the step under way works on: the track folder of the visit and what is
// being done with its record file. The report names only the step's line;
// the plain messages after a failure name the file, so the driver and the
// record update keep this up to date as they go.

#include <cstdint>
#include <string>

namespace pitboard {

enum class StepAction : std::uint8_t {
  Opening,        // clearing the screen and the banner
  EnterTrack,     // the change into the track folder
  ReadRecords,    // opening and reading records.txt, converting its times
  BackUpRecords,  // --backup: reading records.txt whole, writing records.bak
  WriteRecords,   // writing the new contents and putting them in place
  LeaveTrack,     // the two moves back to the installation folder
  Finish,         // "All Done!" and the closing tones
};

struct StepSubject {
  int track = 0;  // 1 to 16 during a visit (TrackFolderList order), 0 outside
  StepAction action = StepAction::Opening;
  // The record file has its new contents: what failed came after (the
  // flush of its folder).
  bool replaced = false;
  // While the record file is read: how many values came whole, and whether
  // one of them held a LF (a file whose lines end in LF alone reads as one
  // long line).
  int valuesRead = 0;
  bool lineFeedInValue = false;
  // The record file is a named pipe or a device, whose reads may wait for
  // ever: a stop while it is read is told so.
  bool neverEnds = false;
  // While a time text is converted: its line in the file (2, 4 or 8) and the
  // text; 0 otherwise.
  int timeLine = 0;
  std::string timeText;

  void enterTrack(int position) {
    *this = StepSubject{};
    track = position;
    action = StepAction::EnterTrack;
  }
};

}  // namespace pitboard

#pragma once
// The plain lines that follow a failure's report on standard error, once the
// report and the key wait are done: the file or folder as the user would
// type it, what is wrong with it, and what to do.
//   pitboard: tracks/dover: no such track folder
//   hint: ...

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.hpp"
#include "runctl/run_failure.hpp"
#include "runctl/step_subject.hpp"

namespace pitboard {

// The installation's paths as the user gave the folder, joined with the
// system's separator.
class ShownPaths {
 public:
  // `folder`: as typed, empty for the current folder; `whole`: its whole
  // path, where known.
  ShownPaths(std::string folder, char separator, std::string whole = "")
      : folder_(std::move(folder)), separator_(separator), whole_(std::move(whole)) {}

  // "tracks\\dover" of the track list below the folder.
  std::string below(std::string_view listPath) const;
  std::string tracksFolder() const { return below("tracks"); }
  std::string trackFolder(int position) const;
  std::string recordFile(int position) const;
  std::string sideFile(int position) const;
  std::string backupFile(int position) const;
  // The folder, or "the current folder" when none was given.
  std::string installation() const;
  // The folder searched, whole where it was typed in part or not at all.
  std::string searched() const;
  // The folder searched, whole where known, however it was typed.
  std::string lookedIn() const { return whole_.empty() ? installation() : whole_; }
  // The same paths with "*" for every track folder's name: one path, and a
  // shell pattern, for a failure that several tracks met alike.
  ShownPaths anyTrack() const {
    ShownPaths paths = *this;
    paths.anyTrack_ = true;
    return paths;
  }
  char separator() const { return separator_; }
  // The folder as typed; empty for the current folder.
  const std::string& typed() const { return folder_; }

 private:
  std::string folder_;
  char separator_;
  std::string whole_;
  bool anyTrack_ = false;
};

// A failure as the messages need it: the number and cause, the step's
// subject, and for a track folder that could not be entered whether the
// folder "tracks" itself is there.
struct FailureNote {
  int number = 0;
  FileError cause = FileError::None;
  StepSubject subject;
  bool tracksFolderMissing = false;
};

// How the plain messages are fitted to where they are read and to the run.
struct MessageStyle {
  // The terminal's columns (80 when standard error is no terminal): every
  // line is broken at blanks to fit.
  int width = 80;
  // Bytes 80h to FFh from a file shown as UTF-8 glyphs (shownText).
  bool utf8 = false;
  // The run already does what some advice would suggest: --keep-going,
  // --list.
  bool keepGoing = false;
  bool listing = false;
  // Advice for Windows' tools rather than a Unix system's.
  bool windows = false;
  // A Windows console window of the program's own, as a double-click or a
  // folder dropped on the program starts it: advice in the mouse's terms
  // (copy pitboard.exe, drop a folder on it), not a command to type.
  bool ownWindow = false;
};

FailureNote noteFailure(const RunFailure& failure, const StepSubject& subject);

// "pitboard: <path>: <what is wrong>\nhint: <what to do>\n".
std::string diagnose(const FailureNote& note, const ShownPaths& paths,
                     const MessageStyle& style = {});

// The lines of every note in order; a missing folder "tracks", which every
// track meets, is said once, and so is each hint.
std::string diagnoseAll(const std::vector<FailureNote>& notes, const ShownPaths& paths,
                        const MessageStyle& style = {});

// After a stop by the break key or a signal: which record file kept its old
// contents. `earlierFailures`: tracks before it failed (--keep-going), and
// were not updated either.
std::string diagnoseStop(const StepSubject& subject, const ShownPaths& paths,
                         const MessageStyle& style = {}, bool earlierFailures = false);

// "pitboard: FOLDER: no such folder" (or what else is wrong) and a hint,
// for a folder named on the command line that cannot be opened: `error` as
// examineFolder tells it; `isFile`: the name is there, but no folder.
std::string folderMessage(const std::string& folder, FileError error, bool isFile,
                          const MessageStyle& style = {});

// "pitboard: PROBLEM", the usage and a hint, after a wrong command line.
std::string commandLineMessage(const std::string& problem, const MessageStyle& style = {});

// "pitboard: standard output: cannot be written: disk full" and, where
// there is one, a hint: a write to standard output (or its flush or close)
// failed with `error`.
std::string outputFailureMessage(FileError error, const MessageStyle& style = {});

// "LABEL TEXT" broken at blanks into lines of at most `width` - 1 characters
// (a line that fills the last column would leave an empty one below it on
// some consoles), the later lines indented under TEXT; each line ends in LF.
std::string wrappedLine(std::string_view label, std::string_view text, int width);

}  // namespace pitboard

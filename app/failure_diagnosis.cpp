/*
 * Turns a failed or stopped run into plain lines of text: what went wrong with which path, and a
 * hint what to do. noteFailure keeps the facts of a failure; diagnose and diagnoseAll pass them
 * through messageOf, which picks a Message by cause and step, and rendered wraps it to the width
 * and leaves out hints already said. ShownPaths spells the paths and Advice the longer hints.
 * diagnoseStop, folderMessage, commandLineMessage and outputFailureMessage serve what is no
 * failure of a step, and use the same wrapping.
 */
#include "app/failure_diagnosis.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "app/command_line.hpp"
#include "console/cp437_glyphs.hpp"
#include "platform/files/file_names.hpp"
#include "platform/terminal/utf8.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/message_catalogue.hpp"
#include "updater/record_backup.hpp"
#include "updater/record_update.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

// List paths are written with backslashes and shown with the separator of `separator_`: the folder
// /games/racing and tracks\dover give /games/racing/tracks/dover. No second separator is added
// when the folder already ends in one, and / counts as one whatever `separator_` is. An empty
// folder adds nothing, so the path stays relative.
std::string ShownPaths::below(std::string_view listPath) const {
  std::string path = folder_;
  if (!path.empty() && path.back() != separator_ && path.back() != '/') path += separator_;
  for (const char c : listPath) path += c == '\\' ? separator_ : c;
  return path;
}

// Tracks count from 1 and the list from 0, so `position` must be at least 1 here. With anyTrack_
// set it is not looked at and the result ends in a *. The record, side and backup file names build
// on this and get the * too.
std::string ShownPaths::trackFolder(int position) const {
  if (anyTrack_) return tracksFolder() + separator_ + "*";
  return below(TrackFolderList[static_cast<std::size_t>(position - 1)]);
}

std::string ShownPaths::recordFile(int position) const {
  return trackFolder(position) + separator_ + RecordFileName;
}

std::string ShownPaths::sideFile(int position) const {
  return trackFolder(position) + separator_ + sideFileName(RecordFileName);
}

std::string ShownPaths::backupFile(int position) const {
  return trackFolder(position) + separator_ + BackupFileName;
}

std::string ShownPaths::installation() const {
  return folder_.empty() ? "the current folder" : folder_;
}

// Made to stand in the middle of a question, hence the comma that ends one form. With no folder
// typed and /home/league in whole_ it gives "the current folder, /home/league,"; with racing typed
// and /home/league/racing in whole_, "racing (/home/league/racing)".
std::string ShownPaths::searched() const {
  if (whole_.empty() || whole_ == folder_) return installation();
  return folder_.empty() ? "the current folder, " + whole_ + "," : folder_ + " (" + whole_ + ")";
}

// tracksFolderMissing is left at its default: a caller that knows the tracks folder itself is
// missing has to set it, or the failure is reported as that of a single track folder.
FailureNote noteFailure(const RunFailure& failure, const StepSubject& subject) {
  FailureNote note;
  note.number = failure.number();
  note.cause = failure.cause();
  note.subject = subject;
  return note;
}

namespace {

// One plain message: "pitboard: PATH: WHAT" and, where there is advice,
// "hint: HINT". An empty path: nothing to say.
struct Message {
  std::string path;
  std::string what;
  std::string hint;
};

Message lineOf(const std::string& path, std::string_view what, std::string_view hint) {
  return {path, std::string(what), std::string(hint)};
}

std::string failureText(int number) { return std::string(MessageCatalogue::shownText(number)); }

// The advice, worded for the run and the system it is read on.
class Advice {
 public:
  // style_ is only a reference, so the MessageStyle has to outlive the Advice; messageOf keeps the
  // Advice to one call.
  Advice(const ShownPaths& paths, const MessageStyle& style)
      : tracks_(std::string("tracks") + paths.separator()), style_(style) {}

  // A run that lists is not told to use --list, and one already under --keep-going is not told to
  // add it. A plain update gets all three parts.
  std::string restore() const {
    std::string text = "restore it from a copy of " + tracks_;
    if (!style_.listing) text += "; pitboard --list shows which record files can be read";
    if (!style_.listing && !style_.keepGoing) text += ", and --keep-going updates the others";
    return text;
  }
  // In a window of its own there is no prompt to type a folder at, so the hint speaks of copying
  // and dropping; otherwise it asks about the folder searched and shows the command.
  std::string tracksFolderMissing(const ShownPaths& paths) const {
    if (style_.ownWindow)
      return "pitboard looked in " + paths.lookedIn() + " for " + tracks_ +
             ", the folder of the sixteen track folders (atlanta ... wilkes): copy pitboard.exe "
             "into the game's folder, the one that holds " +
             tracks_ + ", and start it there, or drop the game's folder on pitboard.exe";
    return "is " + paths.searched() + " the simulation's installation folder? It must hold " +
           tracks_ +
           " with the sixteen track folders (atlanta ... wilkes); start pitboard there, "
           "or name it: pitboard FOLDER";
  }
  // The folder given was tracks itself, below `parent`.
  std::string tracksFolderGiven(const std::string& typed, const std::string& parent) const {
    // Typed as plain tracks, the folder has nothing above it in its text; its parent is then the
    // current folder, which . names.
    const std::string above = parent.empty() ? std::string(".") : parent;
    if (style_.ownWindow)
      return typed + " is itself a tracks folder: drop the folder above it, " + above +
             ", on pitboard.exe";
    return typed + " is itself a tracks folder: is the installation its parent? Then: pitboard " +
           above;
  }
  std::string lineFeedsAlone() const {
    if (style_.windows)
      return "open it in an editor that saves Windows (CR LF) line ends, save it, and run "
             "pitboard again";
    return "save it with CR LF line ends (for example: unix2dos records.txt) and run pitboard "
           "again";
  }
  // The command that makes a file or folder writable for its owner, the path
  // quoted where the shell would split it; a "*" for the track folders of
  // several stays a pattern.
  std::string makeWritable(const std::string& path, bool folder) const {
    if (style_.windows)
      return folder ? "give yourself the right to write in the folder (its Properties, Security)"
                    : "take off its Read-only attribute: attrib -r \"" + path + "\"";
    return "make it writable: chmod u+w " + shellWord(path);
  }
  // For a file or folder of another user's, whose rights only its owner
  // (or root) may change.
  std::string askTheOwner(const std::string& path, bool folder) const {
    return std::string("only its owner or root may change that: have them let you write ") +
           (folder ? "in it" : "it") + " (chmod g+w " + shellWord(path) +
           ", with you in its group), or run pitboard as its owner";
  }
  // `path` as one word of a POSIX shell's command line.
  static std::string shellWord(const std::string& path) {
    // The * counts as plain so that a pattern for several tracks still expands. isalnum gets an
    // unsigned char because a negative value, as a UTF-8 byte can be, is undefined there.
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) ||
             std::string_view("/._-+,:@%*").find(c) != std::string_view::npos;
    });
    if (plain) return path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? "'\\''" : c == '*' ? "'*'" : std::string(1, c);
    return quoted + "'";
  }
  std::string readOnlyDisk() const {
    std::string text = style_.windows
                           ? "the disk is write-protected: copy the installation to a writable "
                             "disk, or take the protection off"
                           : "the disk is write-protected or mounted read-only: copy the "
                             "installation to a writable disk, or mount it for writing";
    if (!style_.listing) text += "; pitboard --list reads it as it is";
    return text;
  }

 private:
  std::string tracks_;
  const MessageStyle& style_;
};

constexpr std::string_view TimeHint = "a time is a number of seconds, such as 28.345";
// For a pipe or a device where the track's record file should be.
constexpr std::string_view PutTheFileThere = "put the track's record file itself in its place";

// "only 3 lines; a record file has nine".
std::string tooFewLines(int lines) {
  return "only " + std::to_string(lines) + " line" + (lines == 1 ? "" : "s") +
         "; a record file has nine";
}
constexpr std::string_view SharingHint =
    "another program holds the file (the simulation, an editor, another run of pitboard?): let "
    "it finish or close it, and run pitboard again; the file keeps its old contents";

// Another program saving the record file as pitboard came to it: what it
// saves stands, and a run after it updates that.
Message anotherProgramsSave(const std::string& file, FileError cause) {
  // Expects a cause that isAnotherProgramsSave accepts. SavedMeanwhile means that the other save
  // is done and was kept; the rest are told as a save still going on.
  if (cause == FileError::SavedMeanwhile)
    return lineOf(file,
                  "another program saved the file while pitboard was updating it; the file keeps "
                  "that save, not updated",
                  "run pitboard again once the simulation has saved, to update it");
  return lineOf(file, "another program is writing the file at this moment",
                "run pitboard again once the simulation has saved; the file keeps what it saves");
}

// The folder as typed, when its last name is "tracks" (in any letters): the
// folder that the installation holds rather than the installation itself.
std::optional<std::string> parentOfTracksFolder(const ShownPaths& paths) {
  // Trailing separators go first, so tracks/ is known as well as tracks. A bare tracks gives an
  // empty text, which is not the same as nullopt: that means the last name is another one.
  std::string folder = paths.typed();
  const auto isSeparator = [&](char c) { return c == '/' || c == paths.separator(); };
  while (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
  std::size_t start = folder.size();
  while (start > 0 && !isSeparator(folder[start - 1])) --start;
  if (!sameNameIgnoringCase(std::string_view(folder).substr(start), "tracks")) return std::nullopt;
  // For /games/racing/tracks/ this leaves /games/racing/, and the loop then takes off the last
  // separator. It stops at one character, so /tracks gives the parent / and not an empty text.
  folder.resize(start);
  while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
  return folder;
}

Message enteringTrack(const FailureNote& note, const ShownPaths& paths, const Advice& advice) {
  const int track = note.subject.track;
  // tracksFolderMissing must be asked before the plain PathNotFound below, or a missing tracks
  // folder would be reported as one missing track. A user who names the tracks folder itself as
  // FOLDER can end up here too, as there is no second tracks inside it; that gets its own advice.
  if (note.number == failure::PathNotFound && note.tracksFolderMissing) {
    if (const auto parent = parentOfTracksFolder(paths))
      return lineOf(paths.tracksFolder(), "no such folder",
                    advice.tracksFolderGiven(paths.typed(), *parent));
    return lineOf(paths.tracksFolder(), "no such folder", advice.tracksFolderMissing(paths));
  }
  if (note.number == failure::PathNotFound)
    return lineOf(paths.trackFolder(track), "no such track folder",
                  "every one of the sixteen track folders must be there (pitboard --help lists "
                  "them); " +
                      advice.restore());
  // The link has to be told before the general access failure, which shares its number: the right
  // to open the folder would not help here.
  if (note.number == failure::PathFileAccessError && note.cause == FileError::UntrustedLink)
    return lineOf(paths.trackFolder(track),
                  "the folder, or tracks above it, is a symbolic link whose owner is neither root "
                  "nor the owner of the folder it leads to",
                  "such a link is not followed, so that no one can have pitboard write a file "
                  "through it: put the folder itself in its place, or have the owner of the "
                  "folder it leads to make the link");
  if (note.number == failure::PathFileAccessError)
    return lineOf(paths.trackFolder(track), "the folder may not be opened (access denied)",
                  "give yourself the right to open the folder and its record file");
  // The empty path tells messageOf that there is no special wording, and it falls back on the text
  // of the number. readingRecords and writingRecords end the same way.
  return {};
}

Message readingRecords(const FailureNote& note, const ShownPaths& paths, const Advice& advice,
                       const MessageStyle& style) {
  const std::string file = paths.recordFile(note.subject.track);
  const StepSubject& s = note.subject;
  // The time text is the file's own bytes: shown so that none acts on the terminal.
  const std::string time = "\"" + shownText(s.timeText, style.utf8) + "\"";
  switch (note.number) {
    case failure::FileNotFound:
    case failure::PathNotFound:
      return lineOf(file, "no such file",
                    "every track folder holds its records.txt; " + advice.restore());
    case failure::InputPastEndOfFile:
      // What a pipe or a device gave is no sign of a damaged file.
      if (s.neverEnds)
        return lineOf(file,
                      "not a regular file: a named pipe or a device, which gave " +
                          (s.valuesRead == 0 ? std::string("nothing; a record file has nine")
                                             : tooFewLines(s.valuesRead)),
                      PutTheFileThere);
      // Asked before the count of lines: a line feed inside a value means that lines ran together,
      // so the count would call a complete file too short and advise restoring it.
      if (s.lineFeedInValue)
        return lineOf(
            file,
            "its lines end in LF alone (as a Unix editor saves them); the simulation writes CR LF",
            advice.lineFeedsAlone());
      if (s.valuesRead == 0) return lineOf(file, "the file is empty", advice.restore());
      return lineOf(file, "has " + tooFewLines(s.valuesRead), advice.restore());
    case failure::Overflow:
      return lineOf(file,
                    "line " + std::to_string(s.timeLine) + ": the time " + time + " is too large",
                    TimeHint);
    case failure::TypeMismatch:
      return lineOf(file,
                    "line " + std::to_string(s.timeLine) + ": the time " + time +
                        " does not fit its type mark (% or &)",
                    TimeHint);
    case failure::IllegalFunctionCall:
      if (s.neverEnds)
        return lineOf(file,
                      "not a regular file: a named pipe or a device, whose line " +
                          std::to_string(s.valuesRead + 1) + " is longer than 32,766 characters",
                      PutTheFileThere);
      return lineOf(
          file, "line " + std::to_string(s.valuesRead + 1) + " is longer than 32,766 characters",
          "this is no record file of the simulation; " + advice.restore());
    case failure::PermissionDenied:
      if (isAnotherProgramsSave(note.cause)) return anotherProgramsSave(file, note.cause);
      if (isSharingOrLock(note.cause)) return lineOf(file, "the file is in use", SharingHint);
      break;
    case failure::PathFileAccessError:
      if (note.cause == FileError::NotARegularFile)
        return lineOf(file, "not a regular file: a named pipe or a device, which is not waited on",
                      PutTheFileThere);
      if (note.cause == FileError::UntrustedLink)
        return lineOf(file,
                      "a symbolic link whose owner is neither root nor the owner of the file it "
                      "leads to",
                      "such a link is not followed, so that no one can have pitboard write a file "
                      "through it: put the record file itself in its place, or have the owner of "
                      "the file it leads to make the link");
      return lineOf(file, "the file may not be read (access denied)",
                    "give yourself the right to read it");
    default:
      break;
  }
  return {};
}

Message writingRecords(const FailureNote& note, const ShownPaths& paths, const Advice& advice) {
  const std::string file = paths.recordFile(note.subject.track);
  const std::string side = sideFileName(RecordFileName);
  const std::string keeps = "; the file keeps its old contents";
  switch (note.number) {
    // Goes from the known causes to the unknown: only the last return, for no cause listed above
    // it, has to name the possibilities together. The promise that the file keeps its old contents
    // rests on the side file: the new contents go there first, and records.txt is replaced only
    // afterwards. A change to that order of writing would make these texts untrue.
    case failure::PathFileAccessError:
      if (note.cause == FileError::ReadOnlyFile)
        return lineOf(file, "cannot be written: the file is read-only",
                      advice.makeWritable(file, false) + keeps);
      // chmod is refused to a user who is neither the owner nor root, so another user's file or
      // folder gets the advice to ask instead of a command to run.
      if (note.cause == FileError::OthersReadOnlyFile)
        return lineOf(file,
                      "cannot be written: the file is another user's, whose rights do not let "
                      "you write it",
                      advice.askTheOwner(file, false) + keeps);
      if (note.cause == FileError::OthersFolderDeniesNewFile)
        return lineOf(file,
                      "cannot be written: its folder is another user's, which does not let "
                      "pitboard create " + side + " beside it, where the new contents go first",
                      advice.askTheOwner(paths.trackFolder(note.subject.track), true) + keeps);
      if (note.cause == FileError::FolderDeniesNewFile)
        return lineOf(file,
                      "cannot be written: its folder does not let pitboard create " + side +
                          " beside it, where the new contents go first",
                      advice.makeWritable(paths.trackFolder(note.subject.track), true) + keeps);
      if (note.cause == FileError::NotARegularFile)
        return lineOf(file, "cannot be written: a folder stands at " + side + " beside it",
                      "move that folder away: the new contents go to " + side +
                          " first, which then takes the place of records.txt" + keeps);
      return lineOf(
          file,
          "cannot be written: the file is read-only, or its folder does not let pitboard create " +
              side + " beside it",
          "make records.txt and its folder writable (and move away a folder named " + side +
              " there): the new contents go to " + side +
              " first, which then takes the place of records.txt; the file keeps its old contents");
    case failure::DiskFull:
      // The old file and the side file exist together until the one replaces the other, so there
      // has to be room for both even when the update makes nothing larger.
      return lineOf(file, "the disk is full",
                    "the update writes a second copy (" + side +
                        ") beside the file before it replaces it: make room for it and run "
                        "pitboard again; the file keeps its old contents");
    case failure::TooManyFiles:
      // The same number covers two troubles: no room for a new file in the folder, shown with the
      // side file's path, and too many files open at once.
      if (note.cause == FileError::NoRoomForEntry)
        return lineOf(paths.sideFile(note.subject.track),
                      "cannot be created: no room for a new file",
                      "the disk or the folder is full: make room for a second copy of records.txt; "
                      "the file keeps its old contents");
      return lineOf(file, "too many files open", "close some programs and run pitboard again");
    case failure::PermissionDenied:
      if (note.cause == FileError::WriteProtected)
        return lineOf(file, "cannot be written: the disk is read-only", advice.readOnlyDisk());
      if (isAnotherProgramsSave(note.cause)) return anotherProgramsSave(file, note.cause);
      if (isSharingOrLock(note.cause)) return lineOf(file, "the file is in use", SharingHint);
      break;
    default:
      break;
  }
  return {};
}

// The file or folder the step was working on.
std::string subjectPath(const StepSubject& s, const ShownPaths& paths) {
  // Steps outside a track, such as Opening and Finish, have no record file, so the installation
  // stands for them.
  switch (s.action) {
    case StepAction::EnterTrack:
    case StepAction::LeaveTrack:
      return paths.trackFolder(s.track);
    case StepAction::ReadRecords:
    case StepAction::WriteRecords:
      return paths.recordFile(s.track);
    case StepAction::BackUpRecords:
      return paths.backupFile(s.track);
    default:
      return paths.installation();
  }
}

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// --backup: records.bak could not be made, and records.txt was left alone.
Message backingUp(const FailureNote& note, const ShownPaths& paths, const Advice& advice) {
  // Each case sets `why` and, where more exact advice is at hand, `hint`. The switch has a default
  // with a text, so unlike the other steps this one answers for every number, and messageOf's
  // fallbacks are not reached from it.
  std::string why;
  std::string hint = "make room, or make the folder writable, and run pitboard again";
  switch (note.number) {
    case failure::DiskFull:
      why = "the disk is full";
      hint = "make room on the disk and run pitboard again";
      break;
    case failure::PathFileAccessError:
      // Two troubles share the number, so the cause decides. Where it also tells whose folder
      // refuses the new file, the general hint gives way to the exact advice.
      if (note.cause == FileError::NotARegularFile) {
        why = "a folder stands at records.bak, which a file cannot take the place of";
        hint = "move that folder away and run pitboard again";
      } else {
        why = "the folder does not let pitboard create records.$$$ beside records.txt";
        if (note.cause == FileError::FolderDeniesNewFile)
          hint = advice.makeWritable(paths.trackFolder(note.subject.track), true) +
                 ", and run pitboard again";
        if (note.cause == FileError::OthersFolderDeniesNewFile)
          hint = advice.askTheOwner(paths.trackFolder(note.subject.track), true);
      }
      break;
    case failure::PermissionDenied:
      why = isSharingOrLock(note.cause) ? "another program holds records.txt or records.bak"
                                        : "the disk is read-only";
      break;
    case failure::OutOfStringSpace:
      why =
          "records.txt is larger than 16 MiB, far beyond any record file (a device, a huge "
          "hole?), or there is no memory for a copy";
      break;
    default:
      why = lowerFirst(failureText(note.number));
      break;
  }
  return lineOf(paths.backupFile(note.subject.track), "the backup could not be made: " + why,
                "records.txt was not updated and keeps its old contents; " + hint +
                    " (or run it without --backup)");
}

// The order of the branches matters. `replaced` comes first because the new contents are already
// in place, while later messages would promise the old ones. A write-protected disk and a device
// failure read the same for whatever step met them, so they come before the steps; only the
// writing step words the former itself. What no branch answers gets the memory message or the
// catalogue's text, the latter without a hint.
Message messageOf(const FailureNote& note, const ShownPaths& paths, const MessageStyle& style) {
  const Advice advice(paths, style);
  Message message;
  if (note.subject.replaced)
    message = lineOf(
        paths.recordFile(note.subject.track),
        "updated, but the disk did not confirm its folder: " + lowerFirst(failureText(note.number)),
        "the file has its new contents, which a power cut now might still undo; "
        "check the disk and run pitboard again to update the files after it");
  else if (note.cause == FileError::WriteProtected &&
           note.subject.action != StepAction::WriteRecords)
    message = lineOf(subjectPath(note.subject, paths), "the disk is write-protected",
                     advice.readOnlyDisk());
  else if (isDeviceFailure(note.number))
    message = lineOf(
        subjectPath(note.subject, paths), "device error: " + lowerFirst(failureText(note.number)),
        "check the disk or the drive and run pitboard again; the record file being updated keeps "
        "its old contents");
  else if (note.subject.action == StepAction::EnterTrack)
    message = enteringTrack(note, paths, advice);
  else if (note.subject.action == StepAction::ReadRecords)
    message = readingRecords(note, paths, advice, style);
  else if (note.subject.action == StepAction::WriteRecords)
    message = writingRecords(note, paths, advice);
  else if (note.subject.action == StepAction::BackUpRecords)
    message = backingUp(note, paths, advice);
  if (!message.path.empty()) return message;
  // Comes after the steps so that a step with its own reading of these numbers wins, as backingUp
  // does for OutOfStringSpace.
  if (note.number == failure::OutOfMemory || note.number == failure::OutOfStringSpace)
    return lineOf(subjectPath(note.subject, paths), "out of memory",
                  "close some programs and run pitboard again");
  return lineOf(subjectPath(note.subject, paths), lowerFirst(failureText(note.number)), "");
}

// The message's lines; its hint only where it was not said before in the run.
std::string rendered(const Message& message, const MessageStyle& style,
                     std::set<std::string>& saidHints) {
  std::string text = wrappedLine("pitboard:", message.path + ": " + message.what, style.width);
  // insert says whether the hint is new to the set, so a repeated one is dropped, judged by its
  // exact text. The caller decides how far that reaches by the set it passes.
  if (!message.hint.empty() && saidHints.insert(message.hint).second)
    text += wrappedLine("hint:", message.hint, style.width);
  return text;
}

}  // namespace

std::string folderMessage(const std::string& folder, FileError error, bool isFile,
                          const MessageStyle& style) {
  // The general text stands only when none of the cases below replaces it. isFile wins over
  // whatever error came with it.
  std::string what = "cannot be opened: " + std::string(describe(error));
  if (isFile)
    what = "is a file, not a folder";
  else if (error == FileError::NoSuchFile || error == FileError::NoSuchPath)
    what = "no such folder";
  else if (error == FileError::LinkLoop)
    what = "a loop of symbolic links, which leads back to itself";
  else if (error == FileError::AccessDenied)
    what = "the folder may not be opened (access denied)";
  else if (error == FileError::NoFreeHandle)
    what = "cannot be opened: too many files open";
  const std::string hint =
      style.ownWindow ? "drop the game's folder, the one that holds tracks, on pitboard.exe"
                      : "name the simulation's installation folder, the one that holds tracks/";
  std::set<std::string> saidHints;
  return rendered(lineOf(folder, what, hint), style, saidHints);
}

std::string commandLineMessage(const std::string& problem, const MessageStyle& style) {
  const std::string_view hint =
      style.ownWindow
          ? "to update a game's records, drop the game's folder (the one that holds tracks) on "
            "pitboard.exe, one folder at a time; in a command prompt, pitboard --help lists the "
            "options"
          : "pitboard --help lists the options";
  // The problem and the usage go out unwrapped: UsageLine has its own line breaks and indentation,
  // which wrappedLine would spoil. Only the hint is fitted to the width.
  return "pitboard: " + problem + "\n" + UsageLine + wrappedLine("hint:", hint, style.width);
}

std::string outputFailureMessage(FileError error, const MessageStyle& style) {
  // The error is mapped to a failure number to borrow the catalogue's text for it. Only a full
  // disk has advice here; with an empty hint no hint line is printed.
  const int number = fileFailure(error, FileStep::Access);
  std::set<std::string> saidHints;
  return rendered(
      lineOf("standard output", "cannot be written: " + lowerFirst(failureText(number)),
             number == failure::DiskFull ? "make room on the disk it goes to, or send it elsewhere"
                                         : ""),
      style, saidHints);
}

std::string wrappedLine(std::string_view label, std::string_view text, int width) {
  // One column less than the width, so that a line stays off the edge. The minimum of 2 keeps a
  // zero or negative width from turning into a huge unsigned number. At width 80 the limit is 79
  // and "pitboard:" indents later lines by 10; at width 26 the limit 25 is below 9 + 1 + 20, and
  // the indent is 2.
  const std::size_t limit = static_cast<std::size_t>(std::max(width, 2) - 1);
  // Indented under the text, unless that leaves too little room.
  const std::size_t indent = limit >= label.size() + 1 + 20 ? label.size() + 1 : 2;
  std::string out(label);
  std::size_t column = label.size();
  // False only until the first word, which stays beside the label however long it is. After a
  // break the word that caused it follows at once, so the flag needs no reset.
  bool lineHasWord = false;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // Counted in characters, not bytes, so a UTF-8 name does not break too early. With the limit
    // 79, a word of 8 fits after column 70 (70 + 1 + 8 = 79) and one of 9 goes to the next line.
    const std::size_t columns = charactersIn(word);
    // A word too long for any line stands alone on its own.
    if (lineHasWord && column + 1 + columns > limit) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += columns;
    lineHasWord = true;
    at = end;
  }
  return out + '\n';
}

std::string diagnose(const FailureNote& note, const ShownPaths& paths, const MessageStyle& style) {
  std::set<std::string> saidHints;
  return rendered(messageOf(note, paths, style), style, saidHints);
}

namespace {

// The message of a failure with "*" for its track: failures of several
// tracks alike have the same one.
std::string likeness(const Message& message) {
  return message.path + '\n' + message.what + '\n' + message.hint;
}

}  // namespace

std::string diagnoseAll(const std::vector<FailureNote>& notes, const ShownPaths& paths,
                        const MessageStyle& style) {
  // Failures alike are said once, with the tracks that met them, in the
  // order the first of each was met.
  struct Alike {
    Message message;
    // Pointers into the caller's vector, which stays in place for the length of the call; the
    // first one stands for the group.
    std::vector<const FailureNote*> notes;
  };
  std::vector<Alike> groups;
  bool toldTracksMissing = false;
  for (const FailureNote& note : notes) {
    // With --keep-going a missing tracks folder can fail each track in turn; the first is told and
    // the rest are dropped, not counted in a group.
    const bool tracksMissing = note.tracksFolderMissing && note.number == failure::PathNotFound &&
                               note.subject.action == StepAction::EnterTrack;
    if (tracksMissing && toldTracksMissing) continue;
    toldTracksMissing |= tracksMissing;
    // With a * in place of the track, dover and pocono failing alike give the same words.
    // Differences that matter, such as another line number or time text, stay in the message and
    // keep failures apart.
    Message anyTrack = messageOf(note, paths.anyTrack(), style);
    // Failures without a track (0 or less) are not joined, as the message of a group lists its
    // tracks by name.
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const Alike& group) {
      return note.subject.track > 0 && group.notes.front()->subject.track > 0 &&
             likeness(group.message) == likeness(anyTrack);
    });
    if (same == groups.end())
      groups.push_back({std::move(anyTrack), {&note}});
    else
      same->notes.push_back(&note);
  }
  std::string text;
  // Shared by all groups, so advice common to two different failures is printed once, after the
  // first.
  std::set<std::string> saidHints;
  for (Alike& group : groups) {
    // A group of one is worded again with the real path instead of the *.
    if (group.notes.size() == 1) {
      text += rendered(messageOf(*group.notes.front(), paths, style), style, saidHints);
      continue;
    }
    std::string tracks;
    for (const FailureNote* note : group.notes)
      tracks += (tracks.empty() ? "" : ", ") + std::string(trackName(note->subject.track));
    // For three tracks this adds, for example, "(3 tracks: dover, pocono, wilkes)". The path keeps
    // its *, so the names here are what tells the user which tracks are meant.
    group.message.what +=
        " (" + std::to_string(group.notes.size()) + " tracks: " + tracks + ")";
    text += rendered(group.message, style, saidHints);
  }
  return text;
}

std::string diagnoseStop(const StepSubject& s, const ShownPaths& paths, const MessageStyle& style,
                         bool earlierFailures) {
  constexpr std::string_view Again = "run pitboard again to update the rest";
  // Used only when there are files before this one: for track 1 the hint is just to run again.
  // After earlier failures the sentence must not claim that all of them were updated.
  const std::string before = earlierFailures
                                 ? "the record files before it were updated, but for those named "
                                   "above; "
                                 : "the record files before it were updated; ";
  Message message;
  switch (s.action) {
    case StepAction::Opening:
      message = lineOf(paths.installation(),
                       "stopped before any record file was read; every one keeps its contents", "");
      break;
    case StepAction::ReadRecords:
      // A run held up by a pipe or a device needs it replaced first, since running again would
      // stop at the same place. An ordinary file shares the text of the other steps below.
      if (s.neverEnds) {
        message = lineOf(paths.recordFile(s.track),
                         "stopped while reading it: a named pipe or a device, not a regular "
                         "file, whose reads may never end; it and the files after it keep their "
                         "old contents",
                         std::string(PutTheFileThere) +
                             ", then run pitboard again: as it is, the next run waits on it too");
        break;
      }
      [[fallthrough]];
    case StepAction::EnterTrack:
    case StepAction::BackUpRecords:
    case StepAction::WriteRecords:
      message = lineOf(
          paths.recordFile(s.track),
          "stopped before its update was done; it and the files after it keep their old contents",
          s.track > 1 ? before + std::string(Again) : std::string(Again));
      break;
    // By now this track's file has been updated, so only those after it are said to keep their old
    // contents.
    case StepAction::LeaveTrack:
      message = lineOf(
          paths.recordFile(s.track),
          "stopped after this file was updated; the files after it keep their old contents", Again);
      break;
    case StepAction::Finish:
      message = lineOf(paths.installation(),
                       earlierFailures
                           ? "stopped after the last record file; those named above keep their "
                             "old contents"
                           : "stopped after every record file was updated",
                       "");
      break;
  }
  std::set<std::string> saidHints;
  return rendered(message, style, saidHints);
}

}  // namespace pitboard

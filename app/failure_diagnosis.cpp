#include "app/failure_diagnosis.hpp"

#include <cctype>

#include "platform/files/file_names.hpp"
#include "runctl/message_catalogue.hpp"
#include "updater/record_update.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

std::string ShownPaths::below(std::string_view listPath) const {
  std::string path = folder_;
  if (!path.empty() && path.back() != separator_ && path.back() != '/') path += separator_;
  for (const char c : listPath) path += c == '\\' ? separator_ : c;
  return path;
}

std::string ShownPaths::trackFolder(int position) const {
  return below(TrackFolderList[static_cast<std::size_t>(position - 1)]);
}

std::string ShownPaths::recordFile(int position) const {
  return trackFolder(position) + separator_ + RecordFileName;
}

std::string ShownPaths::sideFile(int position) const {
  return trackFolder(position) + separator_ + sideFileName(RecordFileName);
}

std::string ShownPaths::installation() const {
  return folder_.empty() ? "the current folder" : folder_;
}

FailureNote noteFailure(const RunFailure& failure, const StepSubject& subject) {
  FailureNote note;
  note.number = failure.number();
  note.cause = failure.cause();
  note.subject = subject;
  return note;
}

bool tracksFolderMissing(FileSystem& files) {
  if (files.changeFolder("tracks") != FileError::None) return true;
  files.changeFolder("..");
  return false;
}

namespace {

std::string lineOf(const std::string& path, std::string_view what, std::string_view hint) {
  std::string text = "pitboard: " + path + ": " + std::string(what) + "\n";
  if (!hint.empty()) text += "hint: " + std::string(hint) + "\n";
  return text;
}

std::string failureText(int number) {
  return std::string(MessageCatalogue::failureText(number).value_or(MessageCatalogue::Unprintable));
}

bool isSharing(FileError cause) {
  return cause == FileError::SharingViolation || cause == FileError::LockViolation;
}

bool isDeviceFailure(const FailureNote& note) {
  if (isDeviceError(note.cause) && note.cause != FileError::WriteProtected) return true;
  switch (note.number) {
    case failure::DeviceTimeout:
    case failure::DeviceFault:
    case failure::OutOfPaper:
    case failure::DeviceIoError:
    case failure::DeviceUnavailable:
    case failure::DiskNotReady:
    case failure::DiskMediaError:
      return true;
    default:
      return false;
  }
}

constexpr std::string_view RestoreHint =
    "restore it from a copy of tracks/; pitboard --list shows which record files can be read, "
    "and --keep-going updates the others";
constexpr std::string_view TimeHint = "a time is a number of seconds, such as 28.345";
constexpr std::string_view SharingHint =
    "another program holds the file (the simulation, an editor, another run of pitboard?): let it "
    "finish or "
    "close it, and run pitboard again";
constexpr std::string_view ReadOnlyDiskHint =
    "the disk is write-protected or mounted read-only: copy the installation to a writable disk, "
    "or mount it for writing; pitboard --list reads it as it is";

std::string enteringTrack(const FailureNote& note, const ShownPaths& paths) {
  const int track = note.subject.track;
  if (note.number == failure::PathNotFound && note.tracksFolderMissing)
    return lineOf(
        paths.tracksFolder(), "no such folder",
        "is " + paths.installation() +
            " the simulation's installation folder? It must hold tracks/ with the sixteen "
            "track folders (atlanta ... wilkes); start pitboard there, or name it: pitboard "
            "FOLDER");
  if (note.number == failure::PathNotFound)
    return lineOf(
        paths.trackFolder(track), "no such track folder",
        "every one of the sixteen track folders must be there (pitboard --help lists them); " +
            std::string(RestoreHint));
  if (note.number == failure::PathFileAccessError)
    return lineOf(paths.trackFolder(track), "the folder may not be opened (access denied)",
                  "give yourself the right to open the folder and its record file");
  return {};
}

std::string readingRecords(const FailureNote& note, const ShownPaths& paths) {
  const std::string file = paths.recordFile(note.subject.track);
  const StepSubject& s = note.subject;
  switch (note.number) {
    case failure::FileNotFound:
    case failure::PathNotFound:
      return lineOf(file, "no such file",
                    "every track folder holds its records.txt; " + std::string(RestoreHint));
    case failure::InputPastEndOfFile:
      if (s.lineFeedInValue)
        return lineOf(
            file,
            "its lines end in LF alone (as a Unix editor saves them); the simulation writes CR LF",
            "save it with CR LF line ends (for example: unix2dos records.txt) and run pitboard "
            "again");
      if (s.valuesRead == 0) return lineOf(file, "the file is empty", RestoreHint);
      return lineOf(file,
                    "has only " + std::to_string(s.valuesRead) + " line" +
                        (s.valuesRead == 1 ? "" : "s") + "; a record file has nine",
                    RestoreHint);
    case failure::Overflow:
      return lineOf(
          file,
          "line " + std::to_string(s.timeLine) + ": the time \"" + s.timeText + "\" is too large",
          TimeHint);
    case failure::TypeMismatch:
      return lineOf(file,
                    "line " + std::to_string(s.timeLine) + ": the time \"" + s.timeText +
                        "\" does not fit its type mark (% or &)",
                    TimeHint);
    case failure::IllegalFunctionCall:
      return lineOf(
          file, "line " + std::to_string(s.valuesRead + 1) + " is longer than 32,766 characters",
          "this is no record file of the simulation; " + std::string(RestoreHint));
    case failure::PermissionDenied:
      if (isSharing(note.cause)) return lineOf(file, "the file is in use", SharingHint);
      break;
    case failure::PathFileAccessError:
      return lineOf(file, "the file may not be read (access denied)",
                    "give yourself the right to read it");
    default:
      break;
  }
  return {};
}

std::string writingRecords(const FailureNote& note, const ShownPaths& paths) {
  const std::string file = paths.recordFile(note.subject.track);
  switch (note.number) {
    case failure::PathFileAccessError:
      return lineOf(
          file,
          "cannot be written: the file is read-only, or its folder does not let pitboard create "
          "records.$$$ beside it",
          "make records.txt and its folder writable (and move away a folder named records.$$$ "
          "there): "
          "the new contents go to records.$$$ first, which then takes the place of records.txt; "
          "the "
          "file keeps its old contents");
    case failure::DiskFull:
      return lineOf(
          file, "the disk is full",
          "the update writes a second copy (records.$$$) beside the file before it replaces it: "
          "make room for it and run pitboard again; the file keeps its old contents");
    case failure::TooManyFiles:
      if (note.cause == FileError::NoRoomForEntry)
        return lineOf(paths.sideFile(note.subject.track),
                      "cannot be created: no room for a new file",
                      "the disk or the folder is full: make room for a second copy of records.txt; "
                      "the file keeps its old contents");
      return lineOf(file, "too many files open", "close some programs and run pitboard again");
    case failure::PermissionDenied:
      if (note.cause == FileError::WriteProtected)
        return lineOf(file, "cannot be written: the disk is read-only", ReadOnlyDiskHint);
      if (isSharing(note.cause)) return lineOf(file, "the file is in use", SharingHint);
      break;
    default:
      break;
  }
  return {};
}

// The file or folder the step was working on.
std::string subjectPath(const StepSubject& s, const ShownPaths& paths) {
  switch (s.action) {
    case StepAction::EnterTrack:
    case StepAction::LeaveTrack:
      return paths.trackFolder(s.track);
    case StepAction::ReadRecords:
    case StepAction::WriteRecords:
      return paths.recordFile(s.track);
    default:
      return paths.installation();
  }
}

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string diagnose(const FailureNote& note, const ShownPaths& paths) {
  std::string text;
  if (note.cause == FileError::WriteProtected && note.subject.action != StepAction::WriteRecords)
    text =
        lineOf(subjectPath(note.subject, paths), "the disk is write-protected", ReadOnlyDiskHint);
  else if (isDeviceFailure(note))
    text = lineOf(
        subjectPath(note.subject, paths), "device error: " + lowerFirst(failureText(note.number)),
        "check the disk or the drive and run pitboard again; the record file being updated keeps "
        "its old contents");
  else if (note.subject.action == StepAction::EnterTrack)
    text = enteringTrack(note, paths);
  else if (note.subject.action == StepAction::ReadRecords)
    text = readingRecords(note, paths);
  else if (note.subject.action == StepAction::WriteRecords)
    text = writingRecords(note, paths);
  if (!text.empty()) return text;
  if (note.number == failure::OutOfMemory || note.number == failure::OutOfStringSpace)
    return lineOf(subjectPath(note.subject, paths), "out of memory",
                  "close some programs and run pitboard again");
  return lineOf(subjectPath(note.subject, paths), lowerFirst(failureText(note.number)), "");
}

std::string diagnoseAll(const std::vector<FailureNote>& notes, const ShownPaths& paths) {
  std::string text;
  bool toldTracksMissing = false;
  for (const FailureNote& note : notes) {
    const bool tracksMissing = note.tracksFolderMissing && note.number == failure::PathNotFound &&
                               note.subject.action == StepAction::EnterTrack;
    if (tracksMissing && toldTracksMissing) continue;
    toldTracksMissing |= tracksMissing;
    text += diagnose(note, paths);
  }
  return text;
}

std::string diagnoseStop(const StepSubject& s, const ShownPaths& paths) {
  constexpr std::string_view Again = "run pitboard again to update the rest";
  switch (s.action) {
    case StepAction::Opening:
      return lineOf(paths.installation(),
                    "stopped before any record file was read; every one keeps its contents", "");
    case StepAction::EnterTrack:
    case StepAction::ReadRecords:
    case StepAction::WriteRecords:
      return lineOf(
          paths.recordFile(s.track),
          "stopped before its update was done; it and the files after it keep their old contents",
          s.track > 1 ? "the record files before it were updated; " + std::string(Again)
                      : std::string(Again));
    case StepAction::LeaveTrack:
      return lineOf(
          paths.recordFile(s.track),
          "stopped after this file was updated; the files after it keep their old contents", Again);
    case StepAction::Finish:
      return lineOf(paths.installation(), "stopped after every record file was updated", "");
  }
  return {};
}

}  // namespace pitboard

#include "updater/record_update.hpp"

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/run_failure.hpp"
#include "updater/output_file.hpp"
#include "updater/record_backup.hpp"
#include "updater/time_text.hpp"
#include "updater/value_reader.hpp"

namespace pitboard {

namespace {

constexpr std::size_t LabelLength = 6;  // "FASTN ", "FASTT " and their like

std::string afterLabel(const std::string& value) {
  return value.size() > LabelLength ? value.substr(LabelLength) : std::string();
}

RecordPair makePair(const std::string& nameValue, const std::string& timeValue, int timeLine,
                    StepSubject& subject) {
  RecordPair pair;
  breakCheck();
  try {
    pair.timeText = afterLabel(timeValue);
    pair.name = afterLabel(nameValue);
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::OutOfStringSpace);
  }
  subject.timeLine = timeLine;
  subject.timeText = pair.timeText;
  breakCheck();
  pair.time = roundToSingle(textToNumber(pair.timeText));
  subject.timeLine = 0;
  return pair;
}

// Keeps the file open for reading until the values are in, and closes it
// also when the update fails part-way. Opened for update, it stays open for
// the rewrite, which replaces the very file read.
class ReadingFile {
 public:
  // `neverEnds`, where given, tells whether the file may never end: the
  // file opened, or the one whose open a stop cut short as it waited (a
  // pipe without a writer).
  ReadingFile(FileSystem& files, std::string_view name, bool forUpdate,
              bool* neverEnds = nullptr)
      : files_(files) {
    breakCheck();
    const FileError error =
        forUpdate ? files_.openForUpdate(name, handle_) : files_.openForReading(name, handle_);
    if (neverEnds)
      *neverEnds = error == FileError::None          ? files_.mayNeverEnd(handle_)
                   : error == FileError::Interrupted ? files_.nameMayNeverEnd(name)
                                                     : false;
    if (error != FileError::None) raiseFileFailure(error, FileStep::OpenForReading);
  }
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;
  // Closed while a failure or the break unwinds: the file was only read,
  // and the failure under way is the one to tell.
  ~ReadingFile() {
    if (open_) static_cast<void>(files_.close(handle_));
  }

  FileHandle handle() const { return handle_; }

  void close() {
    breakCheck();
    open_ = false;
    if (const FileError error = files_.close(handle_); error != FileError::None)
      raiseFileFailure(error, FileStep::Access);
  }

  // The handle, now the caller's to close.
  FileHandle release() {
    open_ = false;
    return handle_;
  }

 private:
  FileSystem& files_;
  FileHandle handle_ = -1;
  bool open_ = true;
};

// The nine values of the file `reader` reads, and its three pairs; the
// step (reading the records) is the caller's, set before the file's open.
RecordContents readValues(ValueReader& reader, StepSubject& subject) {
  subject.valuesRead = 0;
  subject.lineFeedInValue = false;
  RecordContents contents;
  auto& values = contents.values;
  auto& pairs = contents.pairs;
  for (auto& value : values) {
    breakCheck();
    value = reader.readNextValue();
    ++subject.valuesRead;
    subject.lineFeedInValue |= value.find('\n') != std::string::npos;
  }
  // In the third pair the time comes before the name.
  pairs[0] = makePair(values[0], values[1], 2, subject);
  pairs[1] = makePair(values[2], values[3], 4, subject);
  pairs[2] = makePair(values[8], values[7], 8, subject);
  return contents;
}

void choose(RecordContents& contents) {
  breakCheck();
  const auto& pairs = contents.pairs;
  contents.fastest = chooseFastest(pairs[0].time, pairs[1].time, pairs[2].time);
}

}  // namespace

int chooseFastest(float time1, float time2, float time3) {
  int choice = 0;
  if (time1 <= time2 || time1 <= time3) choice = 1;
  if (time2 <= time3 && time2 < time1) choice = 2;
  if (time3 < time2 && time3 < time1) choice = 3;
  return choice;
}

namespace {

// The new contents line by line, in the calls the update makes of its
// OutputFile; the board's comparison goes through the same calls.
template <typename Output>
void writeNewContents(const RecordContents& contents, Output& output) {
  const RecordPair& fastest = topPair(contents);
  output.writeText("FASTN ");
  output.writeText(fastest.name);
  output.endLine();
  output.writeText("FASTT ");
  output.writeText(fastest.timeText);
  output.endLine();
  for (std::size_t value = 2; value < contents.values.size(); ++value) {
    output.writeText(contents.values[value]);
    output.endLine();
  }
}

struct TextOutput {
  std::string bytes;
  void writeText(std::string_view text) { bytes += text; }
  void endLine() { bytes += "\r\n"; }
};

}  // namespace

RecordContents readRecordFile(FileSystem& files, StepSubject& subject, std::string* wholeFile) {
  subject.action = StepAction::ReadRecords;
  ReadingFile input(files, RecordFileName, false);
  ValueReader reader(files, input.handle(), wholeFile);
  RecordContents contents = readValues(reader, subject);
  // A file cut short there is longer than any new contents: it changes.
  if (wholeFile) static_cast<void>(reader.readToTheEnd());
  input.close();
  choose(contents);
  return contents;
}

std::string newRecordContents(const RecordContents& contents) {
  TextOutput output;
  writeNewContents(contents, output);
  return output.bytes;
}

UpdateOutcome updateRecordFile(FileSystem& files, StepSubject& subject,
                               const UpdateOptions& options) {
  subject.action = StepAction::ReadRecords;
  ReadingFile input(files, RecordFileName, true, &subject.neverEnds);
  // The backup's bytes come through the same open file as the values: the
  // file backed up is the file read, locked and replaced, never one that
  // has taken its name since.
  std::string oldBytes;
  ValueReader reader(files, input.handle(), options.backup ? &oldBytes : nullptr);
  RecordContents contents = readValues(reader, subject);
  choose(contents);
  UpdateOutcome outcome{topPair(contents), contents.pairs[0], contents.fastest != 1, false};
  if (options.backup)
    outcome.backedUp =
        backUpBeforeChange(files, input.handle(), reader, oldBytes, contents, subject);
  breakCheck();
  subject.action = StepAction::WriteRecords;
  OutputFile output(files, input.release());
  writeNewContents(contents, output);
  output.close(&subject);
  return outcome;
}

void updateRecordFile(FileSystem& files) {
  StepSubject subject;
  static_cast<void>(updateRecordFile(files, subject));
}

}  // namespace pitboard

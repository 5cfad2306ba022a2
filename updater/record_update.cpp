#include "updater/record_update.hpp"

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/run_failure.hpp"
#include "updater/output_file.hpp"
#include "updater/time_text.hpp"
#include "updater/value_reader.hpp"

namespace pitboard {

namespace {

constexpr std::size_t LabelLength = 6;  // "FASTN ", "FASTT " and their like

struct RecordPair {
  std::string name;
  std::string timeText;
  float time;
};

std::string afterLabel(const std::string& value) {
  return value.size() > LabelLength ? value.substr(LabelLength) : std::string();
}

RecordPair makePair(const std::string& nameValue, const std::string& timeValue) {
  RecordPair pair;
  breakCheck();
  try {
    pair.timeText = afterLabel(timeValue);
    pair.name = afterLabel(nameValue);
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::OutOfStringSpace);
  }
  breakCheck();
  pair.time = roundToSingle(textToNumber(pair.timeText));
  return pair;
}

// Keeps the file open for reading until the values are in, and closes it
// also when the update fails part-way.
class ReadingFile {
 public:
  ReadingFile(FileSystem& files, std::string_view name) : files_(files) {
    breakCheck();
    const FileError error = files_.openForReading(name, handle_);
    if (error != FileError::None) raiseFileFailure(error, FileStep::OpenForReading);
  }
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;
  ~ReadingFile() {
    if (open_) files_.close(handle_);
  }

  FileHandle handle() const { return handle_; }

  void close() {
    breakCheck();
    open_ = false;
    if (const FileError error = files_.close(handle_); error != FileError::None) raiseFileFailure(error, FileStep::Access);
  }

 private:
  FileSystem& files_;
  FileHandle handle_ = -1;
  bool open_ = true;
};

}  // namespace

int chooseFastest(float time1, float time2, float time3) {
  int choice = 0;
  if (time1 <= time2 || time1 <= time3) choice = 1;
  if (time2 <= time3 && time2 < time1) choice = 2;
  if (time3 < time2 && time3 < time1) choice = 3;
  return choice;
}

void updateRecordFile(FileSystem& files) {
  std::array<std::string, 9> values;
  std::array<RecordPair, 3> pairs;
  {
    ReadingFile input(files, RecordFileName);
    ValueReader reader(files, input.handle());
    for (auto& value : values) {
      breakCheck();
      value = reader.readNextValue();
    }
    // In the third pair the time comes before the name.
    pairs[0] = makePair(values[0], values[1]);
    pairs[1] = makePair(values[2], values[3]);
    pairs[2] = makePair(values[8], values[7]);
    input.close();
  }
  breakCheck();
  const RecordPair& fastest =
      pairs[static_cast<std::size_t>(chooseFastest(pairs[0].time, pairs[1].time, pairs[2].time) - 1)];

  breakCheck();
  OutputFile output(files, RecordFileName);
  output.writeText("FASTN ");
  output.writeText(fastest.name);
  output.endLine();
  output.writeText("FASTT ");
  output.writeText(fastest.timeText);
  output.endLine();
  for (std::size_t value = 2; value < values.size(); ++value) {
    output.writeText(values[value]);
    output.endLine();
  }
  output.close();
}

}  // namespace pitboard

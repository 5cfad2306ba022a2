#pragma once
// A whole installation and the run's parts on the in-memory platform, for
// tests of the sweep and of the run as a whole: sixteen record files on a
// recording disk, the console writing to memory, the speaker on a test's
// clock with a recording sound output that opens at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "platform/fake/fake_file_system.hpp"
#include "platform/fake/fake_keyboard.hpp"
#include "platform/fake/recording_console_output.hpp"
#include "platform/fake/recording_sample_output.hpp"
#include "runctl/break_check.hpp"
#include "speaker/fake/manual_clock.hpp"
#include "speaker/speaker.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

// The banner as the run writes it to redirected output.
inline const std::string ExpectedBanner =
    "         `Pitboard'\r\n Vorsel Track Record UpDater\r\n         Version 2.0\r\n"
    " Keeps the fastest lap on top\r\n Free to share in any league\r\n\r\n"
    "Please wait while track records are being updated...\r\n";

// A record file whose third pair (Cy, 29) is the fastest unless `time2` is
// smaller; "FASTN Ann" and "FASTT 30" stand on top.
inline std::string recordFile(std::string_view time2 = "31") {
  return "FASTN Ann\r\nFASTT 30\r\nNAME2 Bob\r\nTIME2 " + std::string(time2) +
         "\r\n5\r\n6\r\n7\r\nTIME3 29\r\nNAME3 Cy\r\n";
}
// That file once updated, with time2 larger than 29.
inline std::string updatedRecordFile(std::string_view time2 = "31") {
  return "FASTN Cy\r\nFASTT 29\r\nNAME2 Bob\r\nTIME2 " + std::string(time2) +
         "\r\n5\r\n6\r\n7\r\nTIME3 29\r\nNAME3 Cy\r\n";
}

// "tracks/atlanta" for position 0: the folder on the in-memory disk.
inline std::string trackFolder(std::size_t position) {
  std::string folder(TrackFolderList[position]);
  folder[folder.find('\\')] = '/';
  return folder;
}
inline std::string recordPath(std::size_t position) {
  return trackFolder(position) + "/records.txt";
}

struct WholeRun {
  // `person`: a person sits at the keyboard; `redirected`: standard output
  // is not the terminal.
  explicit WholeRun(bool person = false, bool redirected = true) : keyboard(person) {
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position)
      files.addFile(recordPath(position), recordFile());
    ConsoleSettings settings;
    settings.redirected = redirected;
    console = std::make_unique<Console>(output, settings);
    SpeakerOptions options;
    options.whileWaiting = [this] {
      if (whileWaitingForATone) whileWaitingForATone();
      breakCheck();
    };
    options.clock = &clock;
    options.openWith = [](const std::function<void()>& open) { open(); };
    speaker = std::make_unique<Speaker>(std::make_unique<RecordingSampleOutput>(sound, true),
                                        std::move(options));
  }
  WholeRun(const WholeRun&) = delete;
  WholeRun& operator=(const WholeRun&) = delete;

  // Row `number` of the screen, without its trailing blanks.
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column)
      text += static_cast<char>(console->cell(number, column).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // How many record files hold their updated contents.
  int updatedCount() const {
    int count = 0;
    for (std::size_t position = 0; position < TrackFolderList.size(); ++position)
      count += files.contents(recordPath(position)) == updatedRecordFile();
    return count;
  }

  FakeFileSystem files;
  FakeKeyboard keyboard;
  RecordingConsoleOutput output;
  std::unique_ptr<Console> console;
  ManualClock clock;
  std::shared_ptr<RecordingSampleOutput::Record> sound =
      std::make_shared<RecordingSampleOutput::Record>();
  std::unique_ptr<Speaker> speaker;
  // Runs on every round of a tone request's wait.
  std::function<void()> whileWaitingForATone;
};

}  // namespace pitboard

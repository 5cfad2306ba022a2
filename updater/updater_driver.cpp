#include "updater/updater_driver.hpp"

#include <array>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "updater/record_update.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

namespace {

struct BannerLine {
  int colour;  // -1: the colour of the line before stays
  std::string_view text;
};

constexpr std::array<BannerLine, 7> Banner = {{
    {10, "         `Pitboard'"},
    {14, " Vorsel Track Record UpDater"},
    {12, "         Version 2.0"},
    {2, " Keeps the fastest lap on top"},
    {-1, " Free to share in any league"},
    {-1, ""},
    {3, "Please wait while track records are being updated..."},
}};

constexpr int BrightWhite = 15;
constexpr int ClosingFrequency = 2000;
constexpr float ClosingDuration = 1;
constexpr int ClosingTones = 5;

}  // namespace

void changeFolder(FileSystem& files, std::string_view path) {
  breakCheck();
  const FileError error = files.changeFolder(path);
  if (error != FileError::None) raiseFileFailure(error, FileStep::ChangeFolder);
}

// A break check stands before every step, so the break and pause keys act
// between steps and never inside one.
void UpdaterDriver::run() {
  breakCheck();
  console_.clearScreen();
  writeBanner();
  for (int position = 1; position <= static_cast<int>(TrackFolderList.size()); ++position) {
    breakCheck();
    visit(position);
  }
  finish();
}

void UpdaterDriver::writeBanner() {
  for (const auto& line : Banner) {
    breakCheck();
    if (line.colour >= 0) console_.setForeground(line.colour);
    breakCheck();
    console_.writeLine(line.text);
  }
}

// The two moves to the parent bring the run back to the installation folder:
// every path of the list is two folders deep.
void UpdaterDriver::visit(int position) {
  line_.enter(position);
  changeFolder(files_, TrackFolderList[static_cast<std::size_t>(position - 1)]);
  // The record update's steps, and the moves back up, are numbered apart
  // from the visit that calls it.
  line_.enter(step_line::RecordUpdate);
  breakCheck();
  updateRecordFile(files_);
  breakCheck();
  changeFolder(files_, "..");
  changeFolder(files_, "..");
}

void UpdaterDriver::finish() {
  line_.enter(step_line::Finish);
  breakCheck();
  console_.writeLine("");
  breakCheck();
  console_.setForeground(BrightWhite);
  breakCheck();
  console_.writeLine("All Done!");
  for (int tone = 0; tone < ClosingTones; ++tone) {
    breakCheck();
    speaker_.tone(ClosingFrequency, ClosingDuration);
  }
}

}  // namespace pitboard

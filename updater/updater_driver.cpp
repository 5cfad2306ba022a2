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
    if (options_.onTrackFailure)
      visitGoingOn(position);
    else
      visit(position);
  }
  if (!trackFailed_) finish();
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
  line_.subject.enterTrack(position);
  changeFolder(files_, TrackFolderList[static_cast<std::size_t>(position - 1)]);
  // The record update's steps, and the moves back up, are numbered apart
  // from the visit that calls it.
  line_.enter(step_line::RecordUpdate);
  breakCheck();
  const UpdateOutcome outcome = updateRecordFile(files_, line_.subject, options_.update);
  if (options_.onTrackUpdated) options_.onTrackUpdated(position, outcome);
  line_.subject.action = StepAction::LeaveTrack;
  breakCheck();
  changeFolder(files_, "..");
  changeFolder(files_, "..");
}

// Where the visit failed tells where the run stands: still in the
// installation folder when the track folder could not be entered, in the
// track folder when its record file failed. A failed move back up leaves it
// nowhere known, and ends the run.
void UpdaterDriver::visitGoingOn(int position) {
  try {
    visit(position);
  } catch (const RunFailure& failure) {
    const StepAction failedAt = line_.subject.action;
    if (failedAt == StepAction::LeaveTrack) throw;
    options_.onTrackFailure(failure);
    trackFailed_ = true;
    if (failedAt == StepAction::EnterTrack) return;
    line_.enter(step_line::RecordUpdate);
    line_.subject.action = StepAction::LeaveTrack;
    changeFolder(files_, "..");
    changeFolder(files_, "..");
  }
}

void UpdaterDriver::finish() {
  line_.enter(step_line::Finish);
  line_.subject = StepSubject{};
  line_.subject.action = StepAction::Finish;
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

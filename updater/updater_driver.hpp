#pragma once
// The run from its first step to the finish: the banner, the visit of every
// track folder with its record update, "All Done!" and the closing tones.

#include <functional>

#include "console/console.hpp"
#include "platform/files/file_system.hpp"
#include "runctl/run_failure.hpp"
#include "runctl/step_line.hpp"
#include "speaker/speaker.hpp"
#include "updater/record_update.hpp"

namespace pitboard {

struct SweepOptions {
  // Empty: a failure ends the run at once, as it always did. Otherwise a
  // failure while a track is visited is handed here (with the run's line
  // and subject still naming its step), the run goes back to the
  // installation folder and on with the next track, and the finish is left
  // out once a track failed.
  std::function<void(const RunFailure&)> onTrackFailure;
  // What every record update does besides the rewrite (--backup).
  UpdateOptions update;
  // Told of each track whose record file was updated, and how.
  std::function<void(int position, const UpdateOutcome&)> onTrackUpdated;
};

class UpdaterDriver {
 public:
  UpdaterDriver(Console& console, FileSystem& files, Speaker& speaker, StepLine& line,
                SweepOptions options = {})
      : console_(console),
        files_(files),
        speaker_(speaker),
        line_(line),
        options_(std::move(options)) {}

  // Carries the run through its finish. Any failure is raised as a
  // RunFailure, with `line` naming the step it came from; the end of the
  // run belongs to the caller.
  void run();

 private:
  void writeBanner();
  void visit(int position);
  void visitGoingOn(int position);
  void finish();

  Console& console_;
  FileSystem& files_;
  Speaker& speaker_;
  StepLine& line_;
  SweepOptions options_;
  bool trackFailed_ = false;
};

// The folder change of the run: raises 75 when access is refused, 76 for
// any other refusal, or a device error's failure.
void changeFolder(FileSystem& files, std::string_view path);

}  // namespace pitboard

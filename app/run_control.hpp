#pragma once
// The run as a whole: the sweep, and its end however it comes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/failure_diagnosis.hpp"
#include "console/console.hpp"
#include "platform/files/file_system.hpp"
#include "platform/terminal/keyboard.hpp"
#include "speaker/speaker.hpp"
#include "updater/record_update.hpp"

namespace pitboard {

struct RunResult;

struct RunParts {
  Console& console;
  FileSystem& files;
  Speaker& speaker;
  Keyboard& keyboard;
  // The window the run is shown in closes when the program ends: the run
  // waits for a key at its normal end too, and after a failure once more
  // after the plain messages, so that they can be read.
  bool windowClosesAtEnd = false;
  // The plain messages after a failure or a stop, made from what the run
  // met, and where they go (standard error): written once the report and
  // its key wait are done and the screen is put back.
  std::function<std::string(const RunResult&)> messagesOf = {};
  std::function<void(std::string_view)> writeMessages = {};
};

// Exit statuses: 0 after the normal end, the failure's number after a
// failure, StartFailureStatus when the program could not start.
inline constexpr int StartFailureStatus = 1;

struct RunOptions {
  // --keep-going: a track's failure is reported and the run goes on with
  // the next track; the run ends as after its first failure.
  bool keepGoing = false;
  // --no-wait: the run never waits for a key at its end, not after a
  // failure and not in a window of its own, for scripts and scheduled tasks
  // where nobody is there to press one.
  bool noWait = false;
  // --backup: each record file's old contents go to records.bak beside it
  // before its bytes change.
  bool backup = false;
};

struct RunResult {
  int exitStatus = 0;
  // Every failure met, in order, for the plain messages after the run.
  std::vector<FailureNote> failures;
  // Every track whose record file was updated, in order, and how.
  std::vector<std::pair<int, UpdateOutcome>> updated;
  // After a stop: the step it came before.
  std::optional<StepSubject> stoppedAt;
  // After the break: the process is to end by this signal (the break key
  // counts as the interrupt signal), so that its caller sees an
  // interrupted program. 0 otherwise.
  int endSignal = 0;
};

// Runs the sweep, reports a failure or the break, and ends the run.
[[nodiscard]] RunResult runPitboard(const RunParts& parts, const RunOptions& options = {});

// For a signal handler: a stop asked from outside is a break request.
void requestStopFromSignal(int signal);

}  // namespace pitboard

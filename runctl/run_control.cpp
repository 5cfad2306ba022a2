#include "runctl/run_control.hpp"

#include <new>

#include "runctl/failure_report.hpp"
#include "runctl/message_catalogue.hpp"
#include "runctl/run_failure.hpp"
#include "runctl/step_line.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {

namespace {

// A short pause before the key is read, counted in steps rather than time.
void busyPause() {
  volatile int steps = 0;
  for (int round = 0; round < 200; ++round)
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
}

void keyWait(const RunParts& parts) {
  parts.console.writeCharacters("\r\n");
  parts.console.writeCharacters(message::HitAnyKey);
  busyPause();
  parts.keyboard.awaitKey();
  parts.console.writeCharacters("\r\n");
}

}  // namespace

int endRun(const RunParts& parts, std::optional<int> failure) {
  // The files of the run were closed, or their new contents dropped, as the
  // failure left the step that had them open.
  parts.speaker.silence();
  if (failure && !parts.console.redirected() && parts.keyboard.isConsole()) keyWait(parts);
  parts.console.finish();
  parts.speaker.awaitPlayedOut();
  return failure.value_or(0);
}

int runPitboard(const RunParts& parts) {
  StepLine line;
  std::optional<int> failed;
  try {
    UpdaterDriver(parts.console, parts.files, parts.speaker, line).run();
  } catch (const RunFailure& failure) {
    failed = failure.number();
    reportRunFailure(parts.console, failure, line.current());
  } catch (const std::bad_alloc&) {
    const RunFailure failure(failure::OutOfMemory);
    failed = failure.number();
    reportRunFailure(parts.console, failure, line.current());
  }
  return endRun(parts, failed);
}

}  // namespace pitboard

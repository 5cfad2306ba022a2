// pitboard: run from the simulation's installation folder, it puts the
// fastest name and time of every track's record file on its first lines.

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "console/console.hpp"
#include "console/speaker.hpp"
#include "platform/standard_streams.hpp"
#include "platform/stop_signals.hpp"
#include "platform/system_platform.hpp"
#include "runctl/break_check.hpp"
#include "app/failure_report.hpp"
#include "runctl/message_catalogue.hpp"
#include "app/run_control.hpp"

namespace {

constexpr const char* Usage =
    "Usage: pitboard [--help | --version]\n"
    "\n"
    "Run from the simulation's installation folder (the one holding \"tracks\").\n"
    "For each of the sixteen track folders it rewrites records.txt so that its\n"
    "first two lines hold the fastest of the three recorded names and times.\n"
    "\n"
    "Exit status: 0 when every record file was updated; otherwise the number of\n"
    "the failure that ended the run (76 Path not found, 53 File not found,\n"
    "62 Input past end of file, 61 Disk full, ...); 1 when it could not start.\n"
    "Ctrl+C stops the run before its next step (Ctrl+S pauses it until the\n"
    "next key); the program then ends as interrupted (status 130 in a POSIX\n"
    "shell, STATUS_CONTROL_C_EXIT on Windows).\n";

int commandLine(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (std::strcmp(argument, "--version") == 0) {
    std::printf("pitboard %s\n", PITBOARD_VERSION);
    return 0;
  }
  std::fputs("usage: pitboard [--help | --version]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pitboard::openMissingStandardStreams();
  if (argc > 2) return commandLine("");
  if (argc == 2) return commandLine(argv[1]);

  using namespace pitboard;
  catchStopSignals(requestStopFromSignal);
  // The platform's parts put standard output and the keyboard back as the
  // block ends, before the process may end by a signal.
  RunResult result;
  try {
    SystemPlatform system = makeSystemPlatform();
    Console console(*system.output, decideConsoleSettings(system.outputFacts));
    Speaker speaker(makeSoundDevice(), breakCheck);
    result = runPitboard({console, *system.files, speaker, *system.keyboard});
  } catch (const std::bad_alloc&) {
    // Not even the run's own parts could be had.
    const std::string report = startFailureReport(message::StartOutOfMemory);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return StartFailureStatus;
  }
  releaseStopSignals();
  if (result.endSignal != 0) endBySignal(result.endSignal);
  return result.exitStatus;
}

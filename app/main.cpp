// pitboard: run on the simulation's installation folder, it puts the
// fastest name and time of every track's record file on its first lines.

#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "app/failure_diagnosis.hpp"
#include "app/failure_report.hpp"
#include "app/key_wait.hpp"
#include "app/list_run.hpp"
#include "app/run_account.hpp"
#include "app/run_control.hpp"
#include "console/console.hpp"
#include "platform/stop_signals.hpp"
#include "platform/system_platform.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/message_catalogue.hpp"
#include "speaker/speaker.hpp"

namespace {

using namespace pitboard;

// A wrong command line, as the tools people know end on one.
constexpr int UsageStatus = 2;

void printVersion() {
  writeTextLines(
      TextStream::Output,
      std::string("pitboard " PITBOARD_VERSION "\nbuilt for " PITBOARD_PLATFORM ", ") +
          (PITBOARD_HAS_SOUND ? "with sound through " PITBOARD_SOUND_OUTPUT : "without sound") +
          "\n" PITBOARD_COPYRIGHT "\n" PITBOARD_LICENCE
          ": free software, without warranty (see LICENSE)\n");
}

int wrongCommandLine(const std::string& problem, const MessageStyle& style) {
  writeTextLines(TextStream::Error, commandLineMessage(problem, style));
  return UsageStatus;
}

// A folder named on the command line must be one the run can start in;
// nothing is shown or touched before this is known.
int wrongFolder(const InstallationFolder& folder, FileError error, const MessageStyle& style) {
  writeTextLines(TextStream::Error,
                 folderMessage(folder.typed, error, isThereButNoFolder(folder), style));
  return UsageStatus;
}

// The plain messages fitted to standard error's terminal and to the run.
MessageStyle messageStyle(const CommandLine& command) {
  MessageStyle style;
  const int columns = standardErrorColumns();
  style.width = columns > 0 ? columns : 80;
  style.utf8 = decideConsoleSettings(examineStandardOutput()).utf8;
  style.keepGoing = command.keepGoing;
  style.listing = command.action == CommandLine::Action::List;
  style.windows = std::string_view(PITBOARD_PLATFORM) == "Windows";
  style.ownWindow = consoleWindowClosesAtEnd();
  return style;
}

int outOfMemoryAtStart() {
  const std::string report = pitboard::startFailureReport(pitboard::message::StartOutOfMemory);
  writeTextLines(TextStream::Output, report);
  return pitboard::StartFailureStatus;
}

// A way out that is no run of the sweep (which waits at its own end): in a
// window of the program's own, what it wrote stays until a key is pressed,
// as a double-click or a shortcut would otherwise show it for a moment.
// Standard output is a console there, whose writes cannot fail, so nothing
// is left to say after the wait.
int keptOnScreen(int status, const CommandLine& command) {
  if (!command.noWait && consoleWindowClosesAtEnd())
    waitBeforeTheWindowCloses(
        *makeKeyboard(), [](std::string_view text) { writeTextLines(TextStream::Error, text); });
  return status;
}

// What the command line asks, done; its exit status.
int act(const CommandLine& command) {
  switch (command.action) {
    case CommandLine::Action::ShortHelp:
      writeTextLines(TextStream::Output, ShortHelpText);
      return keptOnScreen(0, command);
    case CommandLine::Action::Help:
      writeTextLines(TextStream::Output, HelpText);
      return keptOnScreen(0, command);
    case CommandLine::Action::Version:
      printVersion();
      return keptOnScreen(0, command);
    case CommandLine::Action::Wrong:
      return keptOnScreen(wrongCommandLine(command.problem, messageStyle(command)), command);
    default:
      break;
  }
  const MessageStyle style = messageStyle(command);
  // Each folder is looked up on the disk here, once.
  std::vector<InstallationFolder> installations;
  for (const std::string& typed :
       command.folders.empty() ? std::vector<std::string>{""} : command.folders)
    installations.push_back(findInstallationFolder(typed));
  const InstallationFolder& installation = installations.front();
  // Of several installations on one board, one that cannot be opened is
  // named on it, and the board goes on.
  if (!installation.typed.empty() && installations.size() == 1)
    if (const FileError error = examineFolder(installation); error != FileError::None)
      return keptOnScreen(wrongFolder(installation, error, style), command);
  const ShownPaths paths(installation.typed, pathSeparator(), installation.whole);

  catchStopSignals(requestStopFromSignal);
  if (command.action == CommandLine::Action::List) {
    const int status = listRecords(installations, command, style);
    releaseStopSignals();
    return keptOnScreen(status, command);
  }
  // The platform's parts put standard output and the keyboard back as the
  // block ends, before the process may end by a signal.
  RunResult result;
  try {
    SystemPlatform system = makeSystemPlatform(installation);
    Console console(*system.output, decideConsoleSettings(system.outputFacts, command.colours),
                    system.cells.get());
    SpeakerOptions sound;
    sound.whileWaiting = breakCheck;
    sound.ringBell = [&console] { console.ringBell(); };
    Speaker speaker(makeSampleOutput(), std::move(sound));
    RunParts parts{console, *system.files, speaker, *system.keyboard, system.windowClosesAtEnd};
    parts.messagesOf = [&paths, &style, &command](const RunResult& met) {
      std::string text = diagnoseAll(met.failures, paths, style);
      if (met.stoppedAt) return text + diagnoseStop(*met.stoppedAt, paths, style, !met.failures.empty());
      if (accountIsDue(met, command.backup || command.keepGoing || command.verbose))
        text += runAccount(met, paths, style, command.backup, command.verbose);
      return text;
    };
    parts.writeMessages = [](std::string_view text) { writeTextLines(TextStream::Error, text); };
    result = runPitboard(parts, RunOptions{command.keepGoing, command.noWait, command.backup});
  } catch (const std::bad_alloc&) {
    // Not even the run's own parts could be had.
    return outOfMemoryAtStart();
  } catch (const std::system_error&) {
    // Nor the system's resources for them.
    return outOfMemoryAtStart();
  }
  releaseStopSignals();
  if (result.endSignal != 0) endBySignal(result.endSignal);
  return result.exitStatus;
}

// Every byte written to standard output went out, or the program says so
// and ends with the failure's number (unless an earlier failure has given
// the status already). A reader that went away ends it quietly.
int withOutputChecked(int status, const MessageStyle& style) {
  const StandardOutputState output = closeStandardOutput();
  if (output.failure == FileError::None) return status;
  writeTextLines(TextStream::Error, outputFailureMessage(output.failure, style));
  return status != 0 ? status : fileFailure(output.failure, FileStep::Access);
}

}  // namespace

int main(int argc, char** argv) {
  openMissingStandardStreams();
  const CommandLine command = parseCommandLine(commandLineArguments(argc, argv));
  const int status = act(command);
  return withOutputChecked(status, messageStyle(command));
}

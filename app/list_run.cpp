#include "app/list_run.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/records_listing.hpp"
#include "console/cp437_glyphs.hpp"
#include "platform/stop_signals.hpp"
#include "platform/system_platform.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "runctl/break_check.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

namespace {

[[noreturn]] void endAsStopped() {
  const int signal = break_requests::stopSignal.load();
  releaseStopSignals();
  endBySignal(signal != 0 ? signal : SIGINT);
}

// Standard output shows any character: a UTF-8 terminal, a Windows console.
bool showsUnicode(const StandardOutputFacts& facts) {
  return facts.wideConsole || decideConsoleSettings(facts).utf8;
}

// One installation's board; `examined`: its folder was found fit already.
// Raises RunFailure only when the way back to the installation folder
// fails, and BreakTaken for a stop.
InstallationBoard readInstallation(const InstallationFolder& installation, bool examined) {
  InstallationBoard board;
  board.folder = installation.typed;
  if (!installation.typed.empty() && !examined)
    if (const FileError error = examineFolder(installation); error != FileError::None)
      return unopenedInstallation(installation.typed, error, isThereButNoFolder(installation));
  const auto files = makeFileSystem(installation);
  board.tracksMissing = tracksFolderMissing(*files);
  board.rows = readRecordsBoard(*files);
  return board;
}

}  // namespace

int listRecords(const std::vector<InstallationFolder>& installations, const CommandLine& command,
                const MessageStyle& style) {
  std::vector<InstallationBoard> boards;
  for (const InstallationFolder& installation : installations) {
    try {
      // One folder alone was examined before the board (act, in main.cpp).
      boards.push_back(readInstallation(installation, installations.size() == 1));
    } catch (const RunFailure& failure) {
      // The way back to the installation folder failed: no more can be read.
      const ShownPaths paths(installation.typed, pathSeparator());
      std::fputs(diagnose(noteFailure(failure, StepSubject{}), paths, style).c_str(), stderr);
      return failure.number();
    } catch (const BreakTaken&) {
      endAsStopped();
    }
  }
  if (command.json)
    writeStandardOutput(boardJson(boards));
  else if (command.csv)
    // The file's bytes as they are, but on a terminal none may act on it.
    writeStandardOutput(examineStandardOutput().isTerminal ? withControlsShown(boardCsv(boards))
                                                           : boardCsv(boards));
  else
    writeTextLines(boardText(boards, showsUnicode(examineStandardOutput())));
  std::fputs(boardDiagnostics(boards, pathSeparator(), style).c_str(), stderr);
  return boardStatus(boards);
}

}  // namespace pitboard

#include "app/list_run.hpp"

#include <csignal>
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
      writeTextLines(TextStream::Error,
                     diagnose(noteFailure(failure, StepSubject{}), paths, style));
      return failure.number();
    } catch (const BreakTaken&) {
      endAsStopped();
    }
  }
  const StandardOutputFacts output = examineStandardOutput();
  if (command.json)
    writeDocumentText(boardJson(boards));
  else if (command.csv)
    // The file's bytes as they are, but on a terminal none may act on it.
    writeDocumentText(output.isTerminal ? withControlsShown(boardCsv(boards)) : boardCsv(boards));
  else
    writeTextLines(TextStream::Output, boardText(boards, decideConsoleSettings(output).utf8));
  writeTextLines(TextStream::Error, boardDiagnostics(boards, pathSeparator(), style));
  return boardStatus(boards);
}

}  // namespace pitboard

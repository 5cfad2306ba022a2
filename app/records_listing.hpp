#pragma once
// pitboard --list: the records board of one installation or of several, as
// text, JSON or CSV, and its exit status.

#include <optional>
#include <string>
#include <vector>

#include "app/failure_diagnosis.hpp"
#include "updater/records_board.hpp"

namespace pitboard {

// What was read of one installation.
struct InstallationBoard {
  // The folder as typed; empty for the current folder.
  std::string folder;
  // Sixteen rows, in TrackFolderList order.
  std::vector<BoardRow> rows;
  // Nothing in it could be read: its folder "tracks" is missing, or the
  // folder itself could not be opened (why). Every row then holds the same
  // failure, which the text board names once.
  bool tracksMissing = false;
  std::optional<FileError> folderError;
  // With folderError: the name is there, but is no folder.
  bool folderIsFile = false;

  bool unreadable() const { return tracksMissing || folderError.has_value(); }
};

// The board of an installation whose folder could not be opened: every
// row fails as entering that folder failed. `isFile`: the name is there,
// but is no folder.
InstallationBoard unopenedInstallation(std::string folder, FileError error, bool isFile);

// Texts from the record files are code page 437: on the text board shown as
// UTF-8 glyphs where `utf8`, otherwise printable ASCII stands for itself and
// the rest for '?'; in JSON and CSV as the Unicode characters of code page
// 437, control bytes as themselves.

// The text board, at most 80 characters a line (LF line ends). One
// installation: a line per track with the name and time that stand (or
// would stand) on top, and what an update replaces, or the failure. Several:
// the installations numbered, then per track the fastest pair across them
// and the number of the installation it comes from, with a line for each
// installation's own top pair below it.
std::string boardText(const std::vector<InstallationBoard>& boards, bool utf8);

// A JSON array of one object per track (LF line ends); see the README for
// its fields.
std::string boardJson(const std::vector<InstallationBoard>& boards);

// One CSV row per pair, after a header row (RFC 4180, CR LF line ends,
// UTF-8); see the README for its columns.
std::string boardCsv(const std::vector<InstallationBoard>& boards);

// 0 when every record file was read, else the number of the first failure,
// installation by installation in the order given.
int boardStatus(const std::vector<InstallationBoard>& boards);

// The plain messages for what could not be read, for standard error; paths
// joined with `separator`.
std::string boardDiagnostics(const std::vector<InstallationBoard>& boards, char separator,
                             const MessageStyle& style = {});

}  // namespace pitboard

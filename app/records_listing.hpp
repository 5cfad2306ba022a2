#pragma once
// pitboard --list: the records board as text or as JSON, and its exit status.

#include <string>
#include <vector>

#include "app/failure_diagnosis.hpp"
#include "updater/records_board.hpp"

namespace pitboard {

// One line per track: the folder's name, the name and time on top, the
// other two pairs, and "changes" where an update would change the file, or
// the failure's message. Names are code page 437: shown as UTF-8 glyphs
// where `utf8`, otherwise printable ASCII stands for itself and the rest
// for '?'.
std::string boardText(const std::vector<BoardRow>& board, bool utf8);

// A JSON array of one object per track (LF line ends). The texts are the
// file's bytes as code page 437: printable ASCII as itself (quotation marks and
// backslashes escaped), control bytes as \u00XX, bytes 80h to FFh as the Unicode
// character that code page 437 shows for them.
std::string boardJson(const std::vector<BoardRow>& board);

// 0 when every record file was read, else the first failure's number.
int boardStatus(const std::vector<BoardRow>& board);

// The plain messages for the rows that failed, for standard error;
// `tracksMissing`: the installation folder has no folder "tracks".
std::string boardDiagnostics(const std::vector<BoardRow>& board, const ShownPaths& paths,
                             bool tracksMissing, const MessageStyle& style = {});

}  // namespace pitboard

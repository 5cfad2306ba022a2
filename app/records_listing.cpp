#include "app/records_listing.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp437_glyphs.hpp"
#include "platform/terminal/utf8.hpp"
#include "runctl/file_failures.hpp"
#include "runctl/message_catalogue.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

InstallationBoard unopenedInstallation(std::string folder, FileError error, bool isFile) {
  InstallationBoard board;
  board.folder = std::move(folder);
  board.folderError = error;
  board.folderIsFile = isFile;
  const RunFailure failure(fileFailure(error, FileStep::ChangeFolder), FailingPoint::here(), error);
  for (int position = 1; position <= static_cast<int>(TrackFolderList.size()); ++position) {
    BoardRow row;
    row.track = position;
    row.failure = failure;
    row.failedAt.enterTrack(position);
    board.rows.push_back(std::move(row));
  }
  return board;
}

namespace {

// The board fits a terminal of 80 columns.
constexpr std::size_t BoardWidth = 80;
constexpr std::size_t TrackColumn = 10;
constexpr std::size_t NameColumn = 20;
constexpr std::size_t TimeColumn = 10;

std::string failureMessage(const RunFailure& failure) {
  return std::string(MessageCatalogue::shownText(failure.number()));
}

// --- The text board. Its lines are UTF-8 (or ASCII), and every character
// shown is one code point, so widths are counted in code points.

// A folder name as typed, which a POSIX system keeps as bytes: as UTF-8,
// each byte that is not part of a well-formed sequence as U+FFFD, so that
// JSON and CSV readers take it.
std::string wellFormedUtf8(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    bool whole = length > 0 && at + length <= text.size();
    for (std::size_t next = 1; whole && next < length; ++next)
      whole = (static_cast<unsigned char>(text[at + next]) & 0xC0) == 0x80;
    if (whole && length >= 3) {
      // No overlong forms, no surrogates, nothing past U+10FFFF.
      const auto second = static_cast<unsigned char>(text[at + 1]);
      whole = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
              !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (!whole) {
      appendUtf8(out, u'\uFFFD');
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

// A folder name as typed (UTF-8 on every system): control characters,
// which would act on the terminal, as '?'.
std::string shownFolder(std::string_view folder) {
  std::string out;
  for (const char c : wellFormedUtf8(folder)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return out;
}

std::string padded(std::string text, std::size_t columns) {
  const std::size_t has = charactersIn(text);
  if (has < columns) text.append(columns - has, ' ');
  return text;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Cut to `columns` characters (at least 4), the cut marked by "...".
std::string cutTo(std::string text, std::size_t columns) {
  if (charactersIn(text) <= columns) return text;
  std::size_t characters = 0;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters == columns - 3) break;
    ++characters;
  }
  return text.substr(0, at) + "...";
}

std::string fitted(std::string text) { return cutTo(std::move(text), BoardWidth); }

// A name cut where the line, `taken` columns without it, would not hold it
// and then the time: the time is what the board is for.
std::string nameBeside(std::string name, const std::string& time, std::size_t taken) {
  const std::size_t room = BoardWidth - std::min(BoardWidth, taken + 1 + charactersIn(time));
  return room >= NameColumn ? cutTo(std::move(name), room) : name;
}

// What an update does to the file, as the board says it: the pair it
// replaces on top, or that the file changes otherwise; empty when the file
// stays as it is.
std::string updateNote(const BoardRow& row, bool utf8) {
  if (const RecordPair* replaced = replacedPair(*row.contents)) {
    const std::string time = shownText(replaced->timeText, utf8);
    // On a line of its own at the longest, below the track's.
    const std::string name =
        nameBeside(shownText(replaced->name, utf8), time + ')', TrackColumn + 10);
    return "(replaces " + name + ' ' + time + ')';
  }
  return row.changes ? "(changes)" : "";
}

// One line of the board, from its first column (the track, or an
// installation's number) and the rest; a note that does not fit beside it
// goes on a line of its own below.
std::string boardLine(std::string_view first, std::string_view rest, std::string_view note) {
  std::string line = padded(std::string(first), TrackColumn) + std::string(rest);
  if (note.empty()) return fitted(trimmed(line)) + '\n';
  if (charactersIn(line) + 2 + charactersIn(note) <= BoardWidth)
    return line + "  " + std::string(note) + '\n';
  return fitted(trimmed(line)) + '\n' + fitted(std::string(TrackColumn, ' ') + std::string(note)) +
         '\n';
}

std::string pairColumns(const RecordPair& pair, bool utf8) {
  const std::string time = shownText(pair.timeText, utf8);
  return padded(nameBeside(shownText(pair.name, utf8), time, TrackColumn), NameColumn) + ' ' +
         padded(time, TimeColumn);
}

std::string rowLine(std::string_view first, const BoardRow& row, bool utf8) {
  if (row.failure)
    return boardLine(
        first, failureMessage(*row.failure) + " (" + std::to_string(row.failure->number()) + ")",
        "");
  return boardLine(first, pairColumns(topPair(*row.contents), utf8), updateNote(row, utf8));
}

const std::string BoardHeading = "track     name                 time\n";

std::string oneInstallationText(const InstallationBoard& board, bool utf8) {
  // Sixteen rows of the same failure would say nothing more than the
  // message on standard error.
  if (board.unreadable()) return "";
  std::string text = BoardHeading;
  for (const BoardRow& row : board.rows) text += rowLine(trackName(row.track), row, utf8);
  return text;
}

// Per track, the installation whose top pair is fastest.
std::vector<std::optional<std::size_t>> fastestOf(const std::vector<InstallationBoard>& boards) {
  std::vector<std::vector<BoardRow>> rows;
  for (const InstallationBoard& board : boards) rows.push_back(board.rows);
  return fastestAcross(rows);
}

std::string severalInstallationsText(const std::vector<InstallationBoard>& boards, bool utf8) {
  std::string text = "installations\n";
  for (std::size_t i = 0; i < boards.size(); ++i) {
    std::string line = "  " + std::to_string(i + 1) + "  " + shownFolder(boards[i].folder);
    if (boards[i].unreadable()) {
      const RunFailure& failure = *boards[i].rows.front().failure;
      line += "  " + failureMessage(failure) + " (" + std::to_string(failure.number()) + ")";
    }
    text += fitted(line) + '\n';
  }
  text += '\n' + BoardHeading;
  const auto fastest = fastestOf(boards);
  for (std::size_t track = 0; track < TrackFolderList.size(); ++track) {
    const std::string_view name = trackName(static_cast<int>(track + 1));
    if (fastest[track]) {
      const RecordPair& top = topPair(*boards[*fastest[track]].rows[track].contents);
      text +=
          boardLine(name, pairColumns(top, utf8), "from " + std::to_string(*fastest[track] + 1));
    } else {
      text += boardLine(name, "none can be read", "");
    }
    for (std::size_t i = 0; i < boards.size(); ++i)
      if (!boards[i].unreadable())
        text += rowLine("  " + std::to_string(i + 1), boards[i].rows[track], utf8);
  }
  return text;
}

// --- JSON and CSV: Unicode text in UTF-8.

// The file's bytes as Unicode: ASCII, control bytes included, as itself,
// bytes 80h to FFh as the character code page 437 shows for them.
std::string unicodeText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      appendGlyph(out, byte, true);
  }
  return out;
}

// A UTF-8 text as a JSON string: quotation marks and backslashes escaped,
// control characters as \u00XX.
std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{byte});
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string jsonText(std::string_view cp437) { return jsonString(unicodeText(cp437)); }

bool readsBackAs(const char* text, float time) {
  const float read = std::strtof(text, nullptr);
  return std::memcmp(&read, &time, sizeof read) == 0;
}

// The time as the program compares it: the shortest decimal that reads back
// to the same single-precision value, written out in full where that is no
// longer than the exponent form (100, not 1e+02). Made with the C library's
// formatting: std::to_chars for float would bring the maths library into
// every run of the program. A time beyond single precision's range is null
// (JSON knows no infinity).
std::string secondsText(float time) {
  if (!std::isfinite(time)) return "null";
  char formatted[32];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(formatted, sizeof formatted, "%.*g", precision, double{time});
    if (readsBackAs(formatted, time)) break;
  }
  const std::string shortest = formatted;
  const auto e = shortest.find('e');
  if (e == std::string::npos || shortest[e + 1] == '-') return shortest;
  // d.ddde+X as the whole number it stands for: the digits, then zeros.
  std::string whole;
  for (const char c : shortest.substr(0, e))
    if (c != '.') whole += c;
  const std::size_t digits = std::stoul(shortest.substr(e + 2)) + 1 + (time < 0 ? 1 : 0);
  if (digits > shortest.size()) return shortest;
  whole.resize(digits, '0');
  return whole;
}

std::string jsonPair(const RecordPair& pair) {
  return "{\"name\": " + jsonText(pair.name) + ", \"time\": " + jsonText(pair.timeText) +
         ", \"seconds\": " + secondsText(pair.time) + "}";
}

// The fields of one installation's row, after the track or installation.
std::string jsonRowFields(const BoardRow& row) {
  if (row.failure)
    return "\"name\": null, \"time\": null, \"seconds\": null, \"changes\": false, \"replaces\": "
           "null, \"pairs\": [], \"failure\": {\"number\": " +
           std::to_string(row.failure->number()) +
           ", \"message\": " + jsonString(failureMessage(*row.failure)) + "}";
  const RecordContents& contents = *row.contents;
  const RecordPair& top = topPair(contents);
  const RecordPair* replaced = replacedPair(contents);
  return "\"name\": " + jsonText(top.name) + ", \"time\": " + jsonText(top.timeText) +
         ", \"seconds\": " + secondsText(top.time) +
         ", \"changes\": " + (row.changes ? "true" : "false") +
         ", \"replaces\": " + (replaced ? jsonPair(*replaced) : "null") + ", \"pairs\": [" +
         jsonPair(contents.pairs[0]) + ", " + jsonPair(contents.pairs[1]) + ", " +
         jsonPair(contents.pairs[2]) + "], \"failure\": null";
}

std::string jsonTrack(const std::vector<InstallationBoard>& boards,
                      const std::vector<std::optional<std::size_t>>& fastest, std::size_t track) {
  const std::string start = "  {\"track\": " + jsonString(trackName(static_cast<int>(track + 1)));
  if (boards.size() == 1) return start + ", " + jsonRowFields(boards[0].rows[track]) + "}";
  std::string json = start;
  if (const auto from = fastest[track]) {
    const RecordPair& top = topPair(*boards[*from].rows[track].contents);
    json += ", \"name\": " + jsonText(top.name) + ", \"time\": " + jsonText(top.timeText) +
            ", \"seconds\": " + secondsText(top.time) +
            ", \"installation\": " + jsonString(wellFormedUtf8(boards[*from].folder));
  } else {
    json += ", \"name\": null, \"time\": null, \"seconds\": null, \"installation\": null";
  }
  json += ", \"installations\": [";
  for (std::size_t i = 0; i < boards.size(); ++i)
    json += std::string(i ? ", " : "") +
            "{\"installation\": " + jsonString(wellFormedUtf8(boards[i].folder)) + ", " +
            jsonRowFields(boards[i].rows[track]) + "}";
  return json + "]}";
}

// A plain decimal with a sign, which a spreadsheet reads as the number it is
// and never as a formula.
bool isSignedNumber(std::string_view text) {
  std::size_t at = 1;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// A spreadsheet takes a cell that begins with = + - @, a tab or a CR for a
// formula, which a player's name must never become: such a cell gets a
// leading apostrophe, which the spreadsheet shows as text and drops.
bool mightBeAFormula(std::string_view utf8) {
  if (utf8.empty()) return false;
  switch (utf8[0]) {
    case '=': case '@': case '\t': case '\r': return true;
    case '+': case '-': return !isSignedNumber(utf8);
    default: return false;
  }
}

// RFC 4180: a field with a comma, a quotation mark or a line break (here any
// control character) goes in quotation marks, its quotation marks doubled.
std::string csvField(std::string_view cell) {
  const std::string utf8 = (mightBeAFormula(cell) ? "'" : "") + std::string(cell);
  bool quoted = false;
  for (const char c : utf8)
    if (c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20) quoted = true;
  if (!quoted) return utf8;
  std::string out = "\"";
  for (const char c : utf8) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

}  // namespace

std::string boardText(const std::vector<InstallationBoard>& boards, bool utf8) {
  return boards.size() == 1 ? oneInstallationText(boards[0], utf8)
                            : severalInstallationsText(boards, utf8);
}

std::string boardJson(const std::vector<InstallationBoard>& boards) {
  const auto fastest = fastestOf(boards);
  std::string json = "[\n";
  for (std::size_t track = 0; track < TrackFolderList.size(); ++track)
    json += jsonTrack(boards, fastest, track) + (track + 1 < TrackFolderList.size() ? ",\n" : "\n");
  return json + "]\n";
}

std::string boardCsv(const std::vector<InstallationBoard>& boards) {
  const bool several = boards.size() > 1;
  const auto fastest = fastestOf(boards);
  std::string csv = std::string("track,slot,name,time,seconds,winner") +
                    (several ? ",installation" : "") + "\r\n";
  for (std::size_t track = 0; track < TrackFolderList.size(); ++track) {
    for (std::size_t i = 0; i < boards.size(); ++i) {
      const BoardRow& row = boards[i].rows[track];
      if (!row.contents) continue;
      for (int slot = 1; slot <= 3; ++slot) {
        const RecordPair& pair = row.contents->pairs[static_cast<std::size_t>(slot - 1)];
        // With several installations the winner is the track's fastest pair
        // across them all.
        const bool winner = slot == row.contents->fastest && (!several || fastest[track] == i);
        csv += std::string(trackName(row.track)) + ',' + std::to_string(slot) + ',' +
               csvField(unicodeText(pair.name)) + ',' + csvField(unicodeText(pair.timeText)) + ',' +
               secondsText(pair.time) + ',' + (winner ? "yes" : "no");
        if (several) csv += ',' + csvField(wellFormedUtf8(boards[i].folder));
        csv += "\r\n";
      }
    }
  }
  return csv;
}

int boardStatus(const std::vector<InstallationBoard>& boards) {
  for (const InstallationBoard& board : boards)
    for (const BoardRow& row : board.rows)
      if (row.failure) return row.failure->number();
  return 0;
}

std::string boardDiagnostics(const std::vector<InstallationBoard>& boards, char separator,
                             const MessageStyle& style) {
  std::string text;
  for (const InstallationBoard& board : boards) {
    if (board.folderError) {
      text += folderMessage(board.folder, *board.folderError, board.folderIsFile, style);
      continue;
    }
    std::vector<FailureNote> notes;
    for (const BoardRow& row : board.rows) {
      if (!row.failure) continue;
      notes.push_back(noteFailure(*row.failure, row.failedAt));
      notes.back().tracksFolderMissing = board.tracksMissing;
    }
    text += diagnoseAll(notes, ShownPaths(board.folder, separator), style);
  }
  return text;
}

}  // namespace pitboard

#include "app/records_listing.hpp"

#include <cstdio>

#include "console/cp437_glyphs.hpp"
#include "runctl/message_catalogue.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

namespace {

std::string_view trackName(int position) {
  std::string_view path = TrackFolderList[static_cast<std::size_t>(position - 1)];
  return path.substr(path.find('\\') + 1);
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string failureMessage(const RunFailure& failure) {
  return std::string(
      MessageCatalogue::failureText(failure.number()).value_or(MessageCatalogue::Unprintable));
}

// The two pairs beside the chosen one, in file order.
std::vector<const RecordPair*> otherPairs(const RecordContents& contents) {
  std::vector<const RecordPair*> others;
  for (int pair = 1; pair <= 3; ++pair)
    if (pair != contents.fastest)
      others.push_back(&contents.pairs[static_cast<std::size_t>(pair - 1)]);
  return others;
}

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{byte});
      out += escaped;
    } else if (byte < 0x80) {
      out += c;
    } else {
      appendGlyph(out, byte, true);
    }
  }
  return out + "\"";
}

std::string jsonPair(const RecordPair& pair) {
  return "{\"name\": " + jsonText(pair.name) + ", \"time\": " + jsonText(pair.timeText) + "}";
}

}  // namespace

std::string boardText(const std::vector<BoardRow>& board, bool utf8) {
  std::string text = "track     name                 time        other pairs\n";
  for (const BoardRow& row : board) {
    std::string line = padded(std::string(trackName(row.track)), 10);
    if (row.failure) {
      line += failureMessage(*row.failure) + " (" + std::to_string(row.failure->number()) + ")";
    } else {
      const RecordContents& contents = *row.contents;
      const RecordPair& top = contents.pairs[static_cast<std::size_t>(contents.fastest - 1)];
      line +=
          padded(shownText(top.name, utf8), 20) + ' ' + padded(shownText(top.timeText, utf8), 10) + "  ";
      const auto others = otherPairs(contents);
      line += shownText(others[0]->name, utf8) + ' ' + shownText(others[0]->timeText, utf8) + "; " +
              shownText(others[1]->name, utf8) + ' ' + shownText(others[1]->timeText, utf8);
      line += row.changes ? "  (changes)" : "";
    }
    text += line + '\n';
  }
  return text;
}

std::string boardJson(const std::vector<BoardRow>& board) {
  std::string json = "[\n";
  for (std::size_t i = 0; i < board.size(); ++i) {
    const BoardRow& row = board[i];
    json += "  {\"track\": " + jsonText(trackName(row.track));
    if (row.failure) {
      json +=
          ", \"name\": null, \"time\": null, \"changes\": false, \"pairs\": [], \"failure\": "
          "{\"number\": " +
          std::to_string(row.failure->number()) +
          ", \"message\": " + jsonText(failureMessage(*row.failure)) + "}}";
    } else {
      const RecordContents& contents = *row.contents;
      const RecordPair& top = contents.pairs[static_cast<std::size_t>(contents.fastest - 1)];
      json += ", \"name\": " + jsonText(top.name) + ", \"time\": " + jsonText(top.timeText) +
              ", \"changes\": " + (row.changes ? "true" : "false") + ", \"pairs\": [" +
              jsonPair(contents.pairs[0]) + ", " + jsonPair(contents.pairs[1]) + ", " +
              jsonPair(contents.pairs[2]) + "], \"failure\": null}";
    }
    json += i + 1 < board.size() ? ",\n" : "\n";
  }
  return json + "]\n";
}

int boardStatus(const std::vector<BoardRow>& board) {
  for (const BoardRow& row : board)
    if (row.failure) return row.failure->number();
  return 0;
}

std::string boardDiagnostics(const std::vector<BoardRow>& board, const ShownPaths& paths,
                             bool tracksMissing, const MessageStyle& style) {
  std::vector<FailureNote> notes;
  for (const BoardRow& row : board) {
    if (!row.failure) continue;
    notes.push_back(noteFailure(*row.failure, row.failedAt));
    notes.back().tracksFolderMissing = tracksMissing;
  }
  return diagnoseAll(notes, paths, style);
}

}  // namespace pitboard

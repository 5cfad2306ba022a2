/*
 * Puts a finished run's result into words: accountIsDue says whether to, runAccount writes the
 * text. One pass over the updated tracks fills the lists for the tally and, if verbose, writes a
 * line for each track on the way; the tally comes last, joined from the parts that are not empty.
 */
#include "app/run_account.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "console/cp437_glyphs.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {

namespace {

// "3 with a faster pair on top (atlanta, bristol, dover)"; nothing for none.
std::string counted(const std::vector<int>& tracks, std::string_view what) {
  // The empty text tells runAccount to leave this part out, comma and all.
  if (tracks.empty()) return {};
  std::string text = std::to_string(tracks.size()) + " " + std::string(what) + " (";
  for (std::size_t i = 0; i < tracks.size(); ++i)
    text += (i ? ", " : "") + std::string(trackName(tracks[i]));
  return text + ")";
}

std::string pairText(const RecordPair& pair, const MessageStyle& style) {
  return shownText(pair.name, style.utf8) + " " + shownText(pair.timeText, style.utf8);
}

}  // namespace

bool accountIsDue(const RunResult& result, bool asked) {
  // A run asked for more gets its account even with no failure or with the tracks folder missing.
  if (asked) return true;
  return std::any_of(result.failures.begin(), result.failures.end(), [](const FailureNote& note) {
    return note.subject.track > 0 && !note.tracksFolderMissing;
  });
}

std::string runAccount(const RunResult& result, const ShownPaths& paths, const MessageStyle& style,
                       bool backup, bool verbose) {
  std::string text;
  std::vector<int> newTop;
  std::vector<int> backedUp;
  for (const auto& [track, outcome] : result.updated) {
    if (outcome.newTop) newTop.push_back(track);
    if (outcome.backedUp) backedUp.push_back(track);
    // Only after both lists are filled, so that the tally is the same with and without verbose.
    if (!verbose) continue;
    const std::string what = outcome.newTop ? pairText(outcome.top, style) + " replaces " +
                                                  pairText(outcome.replaced, style)
                                            : pairText(outcome.top, style) + " stays on top";
    text += wrappedLine("pitboard:", paths.recordFile(track) + ": " + what, style.width);
  }
  std::set<int> seen;
  std::vector<int> failed;
  // A track can have more than one failure; insert reports true only for the first, so the track
  // is counted once, in the order the failures came.
  for (const FailureNote& note : result.failures)
    if (note.subject.track > 0 && seen.insert(note.subject.track).second)
      failed.push_back(note.subject.track);
  std::string tally = std::to_string(result.updated.size()) + " of " +
                      std::to_string(TrackFolderList.size()) + " record files updated";
  for (const std::string& part :
       {counted(newTop, "with a faster pair on top"),
        backup ? counted(backedUp, "kept a copy in records.bak") : std::string(),
        counted(failed, "failed")})
    if (!part.empty()) tally += ", " + part;
  return text + wrappedLine("pitboard:", tally, style.width);
}

}  // namespace pitboard

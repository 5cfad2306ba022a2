/*
 * Checks the account's exact wording and when it is due, on results built by hand, with no run
 * behind them.
 */
#include "app/run_account.hpp"

#include <gtest/gtest.h>

namespace pitboard {
namespace {

// Without a new top the replaced pair is the top pair itself; with one, Ann's 27.5 stands over
// Bob's 28.
UpdateOutcome outcome(bool newTop, bool backedUp) {
  UpdateOutcome made;
  made.top = {"Ann", "27.5", 27.5f};
  made.replaced = newTop ? RecordPair{"Bob", "28", 28.0f} : made.top;
  made.newTop = newTop;
  made.backedUp = backedUp;
  return made;
}

FailureNote failedAt(int track) {
  FailureNote note;
  note.number = 53;
  note.subject.track = track;
  return note;
}

TEST(RunAccount, TallyCountsEachOutcomeWithItsTracks) {
  MessageStyle wide;
  // Wide enough that no expected line is wrapped, so the texts can be compared whole.
  wide.width = 400;
  const ShownPaths paths("/games/racing", '/');
  RunResult result;
  // Track numbers count from 1: 1 is atlanta, 3 chrltte, 4 darlingt. chrltte has neither a new top
  // nor a copy, so it counts among the 3 updated but is named in no list of the tally.
  result.updated = {{1, outcome(true, true)}, {3, outcome(false, false)}, {4, outcome(true, true)}};
  // Two failures of one track are one track that failed.
  result.failures = {failedAt(2), failedAt(2), failedAt(16)};
  const struct {
    bool backup;
    bool verbose;
    std::string expected;
  } cases[] = {
      {true, false,
       "pitboard: 3 of 16 record files updated, 2 with a faster pair on top (atlanta, darlingt), "
       "2 kept a copy in records.bak (atlanta, darlingt), 2 failed (bristol, wilkes)\n"},
      {false, true,
       "pitboard: /games/racing/tracks/atlanta/records.txt: Ann 27.5 replaces Bob 28\n"
       "pitboard: /games/racing/tracks/chrltte/records.txt: Ann 27.5 stays on top\n"
       "pitboard: /games/racing/tracks/darlingt/records.txt: Ann 27.5 replaces Bob 28\n"
       "pitboard: 3 of 16 record files updated, 2 with a faster pair on top (atlanta, darlingt), "
       "2 failed (bristol, wilkes)\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runAccount(result, paths, wide, c.backup, c.verbose), c.expected);
  // With nothing updated or failed the lists drop out and the bare count is left.
  EXPECT_EQ(runAccount(RunResult{}, paths, wide, false, false),
            "pitboard: 0 of 16 record files updated\n");
}

TEST(RunAccount, FollowsAFailedTrackOrARunAskedForMore) {
  RunResult updatedAll;
  RunResult trackFailed;
  trackFailed.failures = {failedAt(5)};
  RunResult noTracks;
  noTracks.failures = {failedAt(1)};
  // The failure still carries a track number, so this flag alone keeps the account from being due.
  noTracks.failures.front().tracksFolderMissing = true;
  const struct {
    const char* name;
    // A reference, so the three results above must be declared before the cases and outlive them.
    const RunResult& result;
    bool asked;
    bool due;
  } cases[] = {
      {"all updated", updatedAll, false, false},   {"all updated, asked", updatedAll, true, true},
      {"a track failed", trackFailed, false, true}, {"no tracks folder", noTracks, false, false},
      {"no tracks folder, asked", noTracks, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(accountIsDue(c.result, c.asked), c.due) << c.name;
}

}  // namespace
}  // namespace pitboard

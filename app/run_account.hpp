#pragma once
// The account of what a run did, on standard error after the screen: one
// line of tally (updated, with a faster pair on top, kept a copy in
// records.bak, failed, each with its tracks) and, with --verbose, a line per
// track saying what replaced what.

#include <string>

#include "app/failure_diagnosis.hpp"
#include "app/run_control.hpp"

namespace pitboard {

// Whether the account follows the messages: where the run was asked for
// more than a sweep that updates every track (`asked`: --backup,
// --keep-going or --verbose), or where a track failed, so that the tally
// tells which tracks were updated before it. A run that did just that says
// "All Done!"; a missing tracks folder leaves no track to tell of.
bool accountIsDue(const RunResult& result, bool asked);

std::string runAccount(const RunResult& result, const ShownPaths& paths, const MessageStyle& style,
                       bool backup, bool verbose);

}  // namespace pitboard

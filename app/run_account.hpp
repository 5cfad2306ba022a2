#pragma once
// The account of what a run did, on standard error after the screen: one
// line of tally (updated, with a faster pair on top, kept a copy in
// records.bak, failed, each with its tracks) and, with --verbose, a line per
// track saying what replaced what.

#include <string>

#include "app/failure_diagnosis.hpp"
#include "app/run_control.hpp"

namespace pitboard {

std::string runAccount(const RunResult& result, const ShownPaths& paths, const MessageStyle& style,
                       bool backup, bool verbose);

}  // namespace pitboard

#pragma once
// What the user sees when a run does not reach its normal end.

#include <optional>
#include <string>

#include "runctl/run_failure.hpp"

namespace pitboard {

class Console;

// CR LF, the failure's text and where it happened, CR LF: for example
// "Path not found in line 5 of module PITBOARD at address 1A2B:0042".
std::string failureReport(const RunFailure& failure, std::optional<int> line);

// Writes the report at the console's cursor (or to standard output when it
// is redirected). Writing it never fails.
void reportRunFailure(Console& console, const RunFailure& failure, std::optional<int> line);

// A failure of the start, before any step: CR LF, its text, CR LF.
std::string startFailureReport(std::string_view text);

}  // namespace pitboard

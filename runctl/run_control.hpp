#pragma once
// The run as a whole: the sweep, and its end however it comes.

#include <optional>

#include "console/console.hpp"
#include "console/speaker.hpp"
#include "platform/file_system.hpp"
#include "platform/keyboard.hpp"

namespace pitboard {

struct RunParts {
  Console& console;
  FileSystem& files;
  Speaker& speaker;
  Keyboard& keyboard;
};

// Exit statuses: 0 after the normal end, the failure's number after a
// failure, StartFailureStatus when the program could not start.
inline constexpr int StartFailureStatus = 1;

// Runs the sweep, reports a failure, and ends the run; returns the exit
// status.
int runPitboard(const RunParts& parts);

// The end of every run: the speaker silenced, the key wait after a failure
// where a person sits at the terminal, the terminal put back. Returns the
// exit status.
int endRun(const RunParts& parts, std::optional<int> failure);

}  // namespace pitboard

#pragma once
// The program's arguments: options first, then at most one installation
// folder. A small table of options, read in one pass; nothing is looked at
// on disk here.

#include <string>
#include <vector>

#include "platform/terminal/console_settings.hpp"

namespace pitboard {

struct CommandLine {
  enum class Action { Update, List, Help, Version, Wrong };

  Action action = Action::Update;
  bool json = false;       // --list --json
  bool keepGoing = false;  // --keep-going
  ColourChoice colours = ColourChoice::Auto;
  // The installation folder as typed; empty for the current folder.
  std::string folder;
  // For Action::Wrong: what is wrong, naming the argument.
  std::string problem;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// --help: every option and every exit status.
extern const char* const HelpText;
// The short form, on standard error after a wrong command line.
extern const char* const UsageLine;

}  // namespace pitboard

#pragma once
// The program's arguments: options and the installation folder (several for
// --list) in any order, "--" ending the options. A small table of options,
// read in one pass; nothing is looked at on disk here.

#include <string>
#include <vector>

#include "platform/terminal/console_settings.hpp"

namespace pitboard {

struct CommandLine {
  enum class Action { Update, List, ShortHelp, Help, Version, Wrong };

  Action action = Action::Update;
  bool json = false;       // --list --json
  bool csv = false;        // --list --csv
  bool keepGoing = false;  // --keep-going
  bool backup = false;     // --backup: records.bak before a file changes
  bool noWait = false;     // --no-wait: no key wait at the end
  bool verbose = false;    // -v, --verbose: a line per track in the account at the end
  ColourChoice colours = ColourChoice::Auto;
  // Every installation folder as typed, none for the current folder; --list
  // takes several, an update one.
  std::vector<std::string> folders;
  // For Action::Wrong: what is wrong, naming the argument.
  std::string problem;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// --help: every option and every exit status.
extern const char* const HelpText;
// -h: the usage and a line an option, to fit a screen of 25 lines.
extern const char* const ShortHelpText;
// The short form, on standard error after a wrong command line.
extern const char* const UsageLine;

}  // namespace pitboard

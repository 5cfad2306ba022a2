/*
 * Turns the argument list into a CommandLine: an action with its settings and folders, or
 * Action::Wrong with a text that says why. parseCommandLine hands the list to parse, which goes
 * through it once, matching options against a table and collecting everything else as folders, and
 * then checks the combinations that can only be judged once the whole list is known. The first
 * problem ends the work, and a mistyped option gets the nearest known one as a suggestion. The
 * help and usage texts are kept apart from the table, so a new option has to be entered in both.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace pitboard {

// Other files can see this const pointer only because the header declares it extern.
// commandLineMessage puts a hint straight after the text, so its last line has to end in a line
// break.
const char* const UsageLine =
    "usage: pitboard [--backup] [--keep-going] [--no-wait] [--verbose]\n"
    "                [--color=auto|always|never] [FOLDER]\n"
    "       pitboard --list [--json | --csv] [FOLDER]...\n"
    "       pitboard -h | --help | /? | --version\n";

// The synopsis that both helps begin with.
#define PITBOARD_SYNOPSIS \
    "Usage: pitboard [--backup] [--keep-going] [--no-wait] [--verbose] [--color=WHEN]\n" \
    "                [FOLDER]\n" \
    "       pitboard --list [--json | --csv] [FOLDER]...\n" \
    "       pitboard -h | --help | /? | --version\n"

// The tests hold this text to 24 lines of at most 80 characters, with the options they check at
// the start of a line of their own after two spaces, and to less than half the length of HelpText.
const char* const ShortHelpText =
    PITBOARD_SYNOPSIS
    "\n"
    "Updates the track records of the simulation installed in FOLDER (the current\n"
    "folder by default), or with --list shows them and changes nothing.\n"
    "\n"
    "  --list          show the records board, change nothing\n"
    "  --json          with --list: the board as JSON\n"
    "  --csv           with --list: the board as CSV\n"
    "  --backup        keep a changed file's old contents in records.bak\n"
    "  --keep-going    update every track that can be; report each failure\n"
    "  --no-wait       never wait for a key at the end\n"
    "  -v, --verbose   at the end, a line per track: what replaced what\n"
    "  --color=WHEN    colours: auto (the default), always or never\n"
    "  -h              this short usage\n"
    "  --help, /?      the whole help: each option at length, the exit statuses\n"
    "  --version       the version, the platform, the sound and the licence\n";

const char* const HelpText =
    PITBOARD_SYNOPSIS
    "\n"
    "Updates the track records of the simulation installed in FOLDER (the current\n"
    "folder by default; it holds \"tracks\" with the sixteen track folders): each\n"
    "tracks/*/records.txt is rewritten so that its first two lines name the\n"
    "fastest of its three names and times. Options may come before or after\n"
    "FOLDER; \"--\" ends them, for a folder whose name starts with \"-\".\n"
    "\n"
    "The sixteen track folders, in the order they are visited:\n"
    "  atlanta bristol chrltte darlingt dover michigan mrtnsvil nwenglnd\n"
    "  phoenix pocono richmond rocking searspt taladega watglen wilkes\n"
    "\n"
    "  --list             show the records board and change nothing: per track the\n"
    "                     name and time that stand (or would stand) on top, and\n"
    "                     the pair an update replaces there; with several\n"
    "                     FOLDERs the fastest across them, where it comes from,\n"
    "                     and each installation's own\n"
    "                       pitboard --list /games/racing /mnt/league/racing\n"
    "  --json             with --list: the board as a JSON array\n"
    "                       pitboard --list --json /games/racing > board.json\n"
    "  --csv              with --list: the board as CSV, a row per pair (UTF-8)\n"
    "                       pitboard --list --csv /games/racing > board.csv\n"
    "  --backup           before a record file's bytes change, keep its old\n"
    "                     contents in records.bak beside it\n"
    "                       pitboard --backup /games/racing\n"
    "  --keep-going       update every track that can be; report each failure\n"
    "  --no-wait          never wait for a key at the end, nor in a window of its\n"
    "                     own: for scripts, scheduled tasks and .bat files\n"
    "                       pitboard --no-wait C:\\Games\\Racing\n"
    "  -v, --verbose      at the end, on standard error, a line per track updated:\n"
    "                     the pair now on top and the one it replaced\n"
    "  --color=WHEN       colours: auto (the default: on a terminal, unless\n"
    "                     NO_COLOR is set), always (in a file or pipe too), never\n"
    "  -h                 the usage and a line an option, to fit a screen\n"
    "  --help, /?         show this help\n"
    "  --version          show the version, the platform, the sound and the licence\n"
    "\n"
    "Exit status:\n"
    "    0  every record file was updated (--list: every one was read)\n"
    "    1  the program could not start (out of memory)\n"
    "    2  a wrong command line, or FOLDER is not a folder that can be read\n"
    "  otherwise the number of the (first) failure, as in its report:\n"
    "    5 Illegal function call (a line of more than 32,766 characters)\n"
    "    6 Overflow (a time too large)      13 Type mismatch (a bad time text)\n"
    "    7 Out of memory                    14 Out of string space\n"
    "   53 File not found                   61 Disk full\n"
    "   62 Input past end of file           67 Too many files\n"
    "   70 Permission denied                75 Path/File access error\n"
    "   76 Path not found\n"
    "   25 57 68 71 72  device errors (fault, I/O error, unavailable, disk not\n"
    "      ready, disk-media error)\n"
    "  stopped by Ctrl+C or a signal: ended as interrupted (130 after Ctrl+C and\n"
    "  143 after SIGTERM in a POSIX shell; STATUS_CONTROL_C_EXIT on Windows).\n"
    "\n"
    "While it runs, Ctrl+C stops it before its next step (the record file being\n"
    "written keeps its old contents) and Ctrl+S holds it until the next key.\n"
    "After a failure, lines on standard error name the file and what to do.\n"
    "\n"
    "Examples:\n"
    "  pitboard --list /games/racing    show the records board, change nothing\n"
    "  pitboard /games/racing           update the record files there\n";
#undef PITBOARD_SYNOPSIS

namespace {

struct Option {
  std::string_view name;
  void (*apply)(CommandLine&);
};

// Spellings that mean the same have a row each, such as --verbose and -v. The size is part of the
// array's type, so a new row needs the 14 raised too. Row order decides ties in nearestOption.
constexpr std::array<Option, 14> Options = {{
    {"--help", [](CommandLine& c) { c.action = CommandLine::Action::Help; }},
    {"-h", [](CommandLine& c) { c.action = CommandLine::Action::ShortHelp; }},
    {"/?", [](CommandLine& c) { c.action = CommandLine::Action::Help; }},
    {"--version", [](CommandLine& c) { c.action = CommandLine::Action::Version; }},
    {"--list", [](CommandLine& c) { c.action = CommandLine::Action::List; }},
    {"--json", [](CommandLine& c) { c.json = true; }},
    {"--csv", [](CommandLine& c) { c.csv = true; }},
    {"--keep-going", [](CommandLine& c) { c.keepGoing = true; }},
    {"--backup", [](CommandLine& c) { c.backup = true; }},
    {"--no-wait", [](CommandLine& c) { c.noWait = true; }},
    {"--verbose", [](CommandLine& c) { c.verbose = true; }},
    {"-v", [](CommandLine& c) { c.verbose = true; }},
    {"--color", [](CommandLine& c) { c.colours = ColourChoice::Always; }},
    {"--colour", [](CommandLine& c) { c.colours = ColourChoice::Always; }},
}};

struct ColourWord {
  std::string_view word;
  ColourChoice choice;
};

constexpr std::array<ColourWord, 3> ColourWords = {{
    {"auto", ColourChoice::Auto},
    {"always", ColourChoice::Always},
    {"never", ColourChoice::Never},
}};

bool looksLikeOption(std::string_view argument) {
  // A lone - is a folder's name, hence the length test, which also keeps front() away from an
  // empty text. Of the arguments that begin with / only /? is an option, since /games/racing is a
  // POSIX path.
  return (argument.size() > 1 && argument.front() == '-') || argument == "/?";
}

// The same folder typed twice, with or without a separator at its end.
bool sameFolderText(std::string_view a, std::string_view b) {
  // Stops at one character so that the root / stays itself instead of becoming empty. /games/ and
  // /games compare equal, / and /games do not.
  const auto bare = [](std::string_view folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
      folder.remove_suffix(1);
    return folder;
  };
  return bare(a) == bare(b);
}

// The letters to change, add or take away, or the neighbours to swap, that
// make one text the other: the slips of a typist's keys.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. The first row
  // and column are the cost of adding or removing every letter; the rest builds on smaller cells,
  // so the answer stands in the last one.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Swapped neighbours cost one, not two: --lsit becomes --list by exchanging s and i. The
      // test on i and j keeps the indexes two back inside the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The option that a mistyped one most likely meant: the one it begins
// (--lis), or the nearest by a slip or two of the keys; none when no option
// is near enough to be a guess worth showing.
std::string_view nearestOption(std::string_view argument) {
  // What follows = is no part of the name: --colr=never is compared as --colr.
  const std::string_view name = argument.substr(0, argument.find('='));
  std::string_view prefixOf;
  int prefixes = 0;
  std::string_view nearest;
  // Starting at 3 with a strict comparison lets only distances up to 2 count, and on a tie keeps
  // the earlier option.
  std::size_t nearestDistance = 3;
  for (const Option& option : Options) {
    // -h, -v and /? are not suggested: at two characters, another short option would be just a
    // slip away from them.
    if (!option.name.starts_with("--")) continue;
    if (name.size() > 2 && option.name.starts_with(name)) {
      prefixOf = option.name;
      ++prefixes;
    }
    const std::size_t distance = editDistance(name, option.name);
    // The distance must also be less than a third of the option's length. --lsit is 1 from --list,
    // and 3 < 6 passes; a distance of 2 would give 6 < 6 and fail. For --version with its 9
    // characters a distance of 2 still passes.
    if (distance < nearestDistance && distance * 3 < option.name.size()) {
      nearest = option.name;
      nearestDistance = distance;
    }
  }
  // A prefix counts only when it fits one option. --lis begins --list alone; --colo begins both
  // --color and --colour, so the distance decides and gives --color, 1 away.
  return prefixes == 1 ? prefixOf : nearest;
}

// Starts from a fresh CommandLine, so settings read before the problem are dropped, --no-wait with
// them; parseCommandLine puts that one back.
CommandLine wrong(std::string problem) {
  CommandLine command;
  command.action = CommandLine::Action::Wrong;
  command.problem = std::move(problem);
  return command;
}

// "--color=WHEN" (or "--colour=WHEN"): false when the option is not one of
// these; `problem` is set when WHEN is no known word.
bool takeColourWord(std::string_view argument, CommandLine& command, std::string& problem) {
  // The names include the =, so a bare --color does not match and goes on to the table, where it
  // means Always. The caller tells a known word from an unknown one by `problem`, not by the
  // result.
  for (const std::string_view name :
       {std::string_view("--color="), std::string_view("--colour=")}) {
    if (!argument.starts_with(name)) continue;
    const std::string_view word = argument.substr(name.size());
    for (const ColourWord& known : ColourWords) {
      if (word == known.word) {
        command.colours = known.choice;
        return true;
      }
    }
    problem = "--color takes auto, always or never, not '" + std::string(word) + "'";
    return true;
  }
  return false;
}

// --no-wait among the options: a script that gives it never waits for a
// key, not even after a command line that is wrong otherwise.
bool asksNoWait(const std::vector<std::string>& arguments) {
  // Without a -- optionsEnd is the end of the list; what follows a -- is a folder's name and does
  // not count.
  const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
  return std::find(arguments.begin(), optionsEnd, "--no-wait") != optionsEnd;
}

// Problems are returned as they are met, from left to right. The action is chosen only after the
// loop, because --list may come after --json or after the folders it allows.
CommandLine parse(const std::vector<std::string>& arguments) {
  CommandLine command;
  bool help = false;
  bool shortHelp = false;
  bool version = false;
  bool list = false;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && looksLikeOption(argument)) {
      std::string problem;
      if (takeColourWord(argument, command, problem)) {
        if (!problem.empty()) return wrong(problem);
        continue;
      }
      const Option* found = nullptr;
      for (const Option& option : Options)
        if (argument == option.name) found = &option;
      if (!found) {
        const std::string_view meant = nearestOption(argument);
        return wrong("unknown option '" + argument + "'" +
                     (meant.empty() ? "" : " (did you mean " + std::string(meant) + "?)"));
      }
      // The option acts on a fresh CommandLine and the result is merged in. The actions asked for
      // are thus remembered side by side, and --list --help can be refused instead of the later
      // one overwriting the earlier.
      CommandLine effect;
      found->apply(effect);
      help |= effect.action == CommandLine::Action::Help;
      shortHelp |= effect.action == CommandLine::Action::ShortHelp;
      version |= effect.action == CommandLine::Action::Version;
      list |= effect.action == CommandLine::Action::List;
      command.json |= effect.json;
      command.csv |= effect.csv;
      command.keepGoing |= effect.keepGoing;
      command.backup |= effect.backup;
      command.noWait |= effect.noWait;
      command.verbose |= effect.verbose;
      // Auto is also what an effect holds when its option does not touch the colours, so it must
      // not overwrite an earlier --color=never. --color=auto does not come this way:
      // takeColourWord writes it directly.
      if (effect.colours != ColourChoice::Auto) command.colours = effect.colours;
      continue;
    }
    if (argument.empty()) return wrong("an empty folder name");
    for (const std::string& given : command.folders)
      if (sameFolderText(given, argument))
        return wrong("the folder '" + argument + "' is given twice");
    command.folders.push_back(argument);
  }
  // --help and --version stand alone: what else was asked would not be done;
  // --no-wait beside them only says how the program ends.
  const auto asked =
      std::count_if(arguments.begin(), arguments.end(),
                    [](const std::string& argument) { return argument != "--no-wait"; });
  // The count includes a -- and a repeated option, so --help --help is refused as well.
  if ((help || shortHelp || version) && asked > 1)
    return wrong(std::string(help ? "--help" : shortHelp ? "-h" : "--version") +
                 " takes no other arguments");
  if (help) {
    command.action = CommandLine::Action::Help;
  } else if (shortHelp) {
    command.action = CommandLine::Action::ShortHelp;
  } else if (version) {
    command.action = CommandLine::Action::Version;
  } else if (list) {
    command.action = CommandLine::Action::List;
    if (command.json && command.csv) return wrong("--json and --csv: one board at a time");
    if (command.backup) return wrong("--backup goes with an update; --list changes nothing");
  } else if (command.json || command.csv) {
    return wrong(std::string(command.json ? "--json" : "--csv") + " goes with --list");
  } else if (command.folders.size() > 1) {
    return wrong("one folder only, but for --list: '" + command.folders[0] + "' and '" +
                 command.folders[1] + "'");
  }
  return command;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command = parse(arguments);
  // The arguments are scanned again because parse may have stopped before it came to --no-wait, as
  // in --lsit --no-wait.
  if (command.action == CommandLine::Action::Wrong) command.noWait = asksNoWait(arguments);
  return command;
}

}  // namespace pitboard

/*
 * Checks what parseCommandLine makes of an argument list, and the wording and size of the help
 * texts. One parameterised test runs a table of argument lists and compares the outcome, or for a
 * wrong line a piece of its message; separate tests cover --no-wait on a wrong line and the
 * suggestions for mistyped options. A new case of parsing normally needs just a row in the table.
 * The track names come from the updater's own list, so a name missing from the help is noticed.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include "updater/track_folders.hpp"

namespace pitboard {
namespace {

using Action = CommandLine::Action;

// The rows fill this by position or by designated initialisers. Both depend on the order of the
// fields, so a new one belongs at the end with a default; put earlier, it would shift the values
// of the positional rows.
struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  Action action;
  // The first folder given; empty for none.
  std::string folder = "";
  bool json = false;
  bool keepGoing = false;
  ColourChoice colours = ColourChoice::Auto;
  std::string problemMentions = "";  // for Action::Wrong
  // Every folder given, where more than `folder`.
  std::vector<std::string> folders = {};
  bool csv = false;
  bool noWait = false;
  bool backup = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// Adds no state of its own; it ties the test below to its parameter type.
class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesTheActionAndItsSettings) {
  const ParseCase& c = GetParam();
  const CommandLine command = parseCommandLine(c.arguments);
  // ASSERT ends the case at once, as with a wrong action the comparisons below would only add
  // noise. The parser's own problem text is printed to show why a line was refused.
  ASSERT_EQ(command.action, c.action) << command.problem;
  // A refused line keeps none of its folders and settings but --no-wait, so only a piece of the
  // message is looked for; the wording around it may change.
  if (c.action == Action::Wrong) {
    EXPECT_NE(command.problem.find(c.problemMentions), std::string::npos) << command.problem;
    return;
  }
  // front() of an empty vector is undefined, so no folder at all is turned into the empty text
  // that `folder` uses for none.
  EXPECT_EQ(command.folders.empty() ? std::string() : command.folders.front(), c.folder);
  // A row with one folder gives just `folder`, and the expected list is made from it; a row with
  // several gives both. The arguments a and --list are thus compared with a list that holds a
  // alone, and a row with neither field expects an empty list.
  EXPECT_EQ(command.folders, c.folders.empty() && !c.folder.empty()
                                 ? std::vector<std::string>{c.folder}
                                 : c.folders);
  EXPECT_EQ(command.csv, c.csv);
  EXPECT_EQ(command.noWait, c.noWait);
  EXPECT_EQ(command.backup, c.backup);
  EXPECT_EQ(command.json, c.json);
  EXPECT_EQ(command.keepGoing, c.keepGoing);
  EXPECT_EQ(command.colours, c.colours);
}

// The last argument makes each row's name part of the test's name, so names have to be unique and
// hold only letters, digits and underscores. In positional rows every field up to the last one
// needed is written out. Some rows guard a single rule: --color=auto after --color=never shows
// that Auto can win back, and / beside /games that the root is not trimmed to nothing.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParse,
    testing::Values(
        ParseCase{"nothing_updates_the_current_folder", {}, Action::Update},
        ParseCase{"a_folder", {"/games/racing"}, Action::Update, "/games/racing"},
        ParseCase{
            "a_folder_with_spaces", {"My Games/Racing 2"}, Action::Update, "My Games/Racing 2"},
        ParseCase{
            "a_windows_folder", {"C:\\Games\\Racing\\"}, Action::Update, "C:\\Games\\Racing\\"},
        ParseCase{"a_lone_dash_is_a_folder", {"-"}, Action::Update, "-"},
        ParseCase{"dashes_end_the_options", {"--", "--list"}, Action::Update, "--list"},
        ParseCase{"help_long", {"--help"}, Action::Help},
        ParseCase{"help_short", {"-h"}, Action::ShortHelp}, ParseCase{"help_dos", {"/?"}, Action::Help},
        ParseCase{"version", {"--version"}, Action::Version},
        ParseCase{"list", {"--list"}, Action::List},
        ParseCase{"list_json_of_a_folder", {"--json", "--list", "f"}, Action::List, "f", true},
        ParseCase{"keep_going", {"--keep-going", "f"}, Action::Update, "f", false, true},
        ParseCase{"color_always",
                  {"--color=always"},
                  Action::Update,
                  "",
                  false,
                  false,
                  ColourChoice::Always},
        ParseCase{"color_never",
                  {"--color=never"},
                  Action::Update,
                  "",
                  false,
                  false,
                  ColourChoice::Never},
        ParseCase{"color_auto_after_never",
                  {"--color=never", "--color=auto"},
                  Action::Update,
                  "",
                  false,
                  false,
                  ColourChoice::Auto},
        ParseCase{"color_alone_is_always",
                  {"--color"},
                  Action::Update,
                  "",
                  false,
                  false,
                  ColourChoice::Always},
        ParseCase{"colour_spelled_so",
                  {"--colour=never"},
                  Action::Update,
                  "",
                  false,
                  false,
                  ColourChoice::Never},
        ParseCase{"unknown_option",
                  {"--frobnicate"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "'--frobnicate'"},
        ParseCase{"unknown_short_option",
                  {"-x"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "'-x'"},
        ParseCase{"unknown_colour_word",
                  {"--color=sometimes"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "'sometimes'"},
        ParseCase{"two_folders",
                  {"a", "b"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "'a' and 'b'"},
        ParseCase{"an_option_after_the_folder", {"a", "--list"}, Action::List, "a"},
        ParseCase{"options_around_the_folder",
                  {"--no-wait", "f", "--keep-going"},
                  Action::Update,
                  "f",
                  false,
                  true,
                  ColourChoice::Auto,
                  "",
                  {},
                  false,
                  true},
        ParseCase{"dashes_end_the_options_after_a_folder",
                  {"--list", "a", "--", "--json"},
                  Action::List,
                  "a",
                  false,
                  false,
                  ColourChoice::Auto,
                  "",
                  {"a", "--json"}},
        ParseCase{"json_without_list",
                  {"--json"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "--list"},
        ParseCase{
            .name = "csv", .arguments = {"--list", "--csv"}, .action = Action::List, .csv = true},
        ParseCase{.name = "several_folders",
                  .arguments = {"--list", "a", "b", "c"},
                  .action = Action::List,
                  .folder = "a",
                  .folders = {"a", "b", "c"}},
        ParseCase{.name = "root_and_a_folder_in_it_are_two",
                  .arguments = {"--list", "/", "/games"},
                  .action = Action::List,
                  .folder = "/",
                  .folders = {"/", "/games"}},
        ParseCase{.name = "no_wait",
                  .arguments = {"--keep-going", "--no-wait", "f"},
                  .action = Action::Update,
                  .folder = "f",
                  .keepGoing = true,
                  .noWait = true},
        ParseCase{.name = "backup",
                  .arguments = {"--backup", "--keep-going", "f"},
                  .action = Action::Update,
                  .folder = "f",
                  .keepGoing = true,
                  .backup = true},
        ParseCase{.name = "backup_with_list",
                  .arguments = {"--list", "--backup"},
                  .action = Action::Wrong,
                  .problemMentions = "--backup goes with an update"},
        ParseCase{.name = "csv_without_list",
                  .arguments = {"--csv"},
                  .action = Action::Wrong,
                  .problemMentions = "--csv goes with --list"},
        ParseCase{.name = "csv_and_json",
                  .arguments = {"--list", "--csv", "--json"},
                  .action = Action::Wrong,
                  .problemMentions = "--json and --csv"},
        ParseCase{.name = "a_folder_twice",
                  .arguments = {"--list", "a", "b", "a"},
                  .action = Action::Wrong,
                  .problemMentions = "'a' is given twice"},
        ParseCase{.name = "a_folder_twice_with_a_separator_at_its_end",
                  .arguments = {"--list", "C:\\Games\\Sim", "C:\\Games\\Sim\\"},
                  .action = Action::Wrong,
                  .problemMentions = "given twice"},
        ParseCase{
            "empty_folder", {""}, Action::Wrong, "", false, false, ColourChoice::Auto, "empty"},
        // --help and --version stand alone, whatever comes with them.
        ParseCase{"help_with_more",
                  {"--list", "--help", "x"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "--help takes no other arguments"},
        ParseCase{"version_with_a_folder",
                  {"--version", "extra"},
                  Action::Wrong,
                  "",
                  false,
                  false,
                  ColourChoice::Auto,
                  "--version takes no other arguments"},
        // --no-wait beside them says only how the program ends.
        ParseCase{.name = "help_without_a_wait",
                  .arguments = {"--help", "--no-wait"},
                  .action = Action::Help,
                  .noWait = true},
        ParseCase{.name = "version_without_a_wait",
                  .arguments = {"--no-wait", "--version"},
                  .action = Action::Version,
                  .noWait = true},
        ParseCase{.name = "short_help_without_a_wait_but_with_a_folder",
                  .arguments = {"-h", "--no-wait", "f"},
                  .action = Action::Wrong,
                  .problemMentions = "-h takes no other arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

// A script that gives --no-wait never waits for a key, not even after a
// command line that is wrong otherwise.
TEST(CommandLine, NoWaitHoldsForAWrongCommandLineToo) {
  // Both orders of --no-wait and the bad option are here, since parse stops at --lsit and does not
  // reach what follows it. The other true rows fail only after the whole list was read: two
  // folders without --list, and --json without --list.
  const struct {
    std::vector<std::string> arguments;
    bool noWait;
  } cases[] = {
      {{"--no-wait", "--lsit"}, true},
      {{"--lsit", "--no-wait"}, true},
      {{"C:\\Games\\Racing", "D:\\League", "--no-wait"}, true},
      {{"--json", "--no-wait"}, true},
      {{"--lsit"}, false},
      // After "--" it is a folder's name.
      {{"a", "--", "--no-wait"}, false},
  };
  // Each row has to be wrong for the test to mean anything. The last one is, because without
  // --list the names a and --no-wait count as two folders.
  for (const auto& c : cases) {
    const CommandLine command = parseCommandLine(c.arguments);
    ASSERT_EQ(command.action, Action::Wrong) << c.arguments.front();
    EXPECT_EQ(command.noWait, c.noWait) << c.arguments.front();
  }
}

TEST(CommandLineHelp, NamesEveryTrackFolder) {
  const std::string help = HelpText;
  // Each path is cut after its first backslash, so tracks\dover is looked for as dover. The space
  // put in front keeps a name from being found at the end of a longer word. For a path with no
  // backslash npos + 1 is 0, and the whole path is used.
  for (const std::string_view path : TrackFolderList)
    EXPECT_NE(help.find(" " + std::string(path.substr(path.find('\\') + 1))), std::string::npos)
        << path;
}

TEST(CommandLineHelp, NamesEveryOptionAndTheExitStatuses) {
  const std::string help = HelpText;
  // 0 and 2 are searched with spaces round them, as a bare digit would also be found in 130 or
  // 32,766 and prove nothing.
  for (const char* named :
       {"--list", "--json", "--keep-going", "--color=WHEN", "-h", "--help", "/?", "--version",
        "FOLDER", "Exit status", " 0 ", " 2 ", "53 File not found", "76 Path not found", "130"})
    EXPECT_NE(help.find(named), std::string::npos) << named;
}

// -h fits a screen of 80 by 25 with its prompt: every option of the usage
// on a line of its own, no line wider than the screen.
TEST(CommandLineHelp, ShortHelpFitsAScreenWithALineAnOption) {
  const std::string text = ShortHelpText;
  std::vector<std::string> lines;
  // Cuts at each line break and does not count text after the last one, so the help is expected to
  // end in a line break. With 24 lines a screen of 25 keeps one for the prompt.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  EXPECT_LE(lines.size(), 24u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  // --verbose is not among these because its line starts with -v.
  for (const char* option :
       {"--list", "--json", "--csv", "--backup", "--keep-going", "--no-wait", "--color=WHEN", "-h",
        "--help", "--version"}) {
    int starting = 0;
    // The synopsis lines begin with Usage or are indented deeper than two spaces, so an option
    // named there is not counted as having a line of its own.
    for (const std::string& line : lines) starting += line.starts_with("  " + std::string(option));
    EXPECT_EQ(starting, 1) << option;
  }
  EXPECT_LT(text.size(), std::string(HelpText).size() / 2);
}

// A mistyped option is told the option it most likely meant, and only where
// one is near: a slip of the keys, a letter left out, the start of a name.
TEST(CommandLine, AMistypedOptionIsToldItsNearestOption) {
  // --lis is found as the start of one name, the slips by distance: --lsit, --jsno and --versoin
  // have two neighbours swapped, --keepgoing and --bakup lack a character. --colr=never is judged
  // without its value. --c begins --csv, --color and --colour alike and is too far from each, so
  // nothing is suggested.
  const struct {
    const char* typed;
    const char* meant;  // empty: no option is near enough
  } cases[] = {
      {"--lis", "--list"},           {"--lsit", "--list"},      {"--keepgoing", "--keep-going"},
      {"--bakup", "--backup"},       {"--colr=never", "--color"}, {"--jsno", "--json"},
      {"--versoin", "--version"},    {"--frobnicate", ""},      {"--c", ""},
      {"-x", ""},
  };
  for (const auto& c : cases) {
    const CommandLine command = parseCommandLine({c.typed});
    ASSERT_EQ(command.action, Action::Wrong) << c.typed;
    EXPECT_NE(command.problem.find("'" + std::string(c.typed) + "'"), std::string::npos);
    const std::size_t at = command.problem.find("did you mean ");
    if (*c.meant == '\0') {
      EXPECT_EQ(at, std::string::npos) << command.problem;
    } else {
      // The question mark closes the match, so a longer name that begins with the expected one
      // would fail.
      EXPECT_NE(command.problem.find("did you mean " + std::string(c.meant) + "?"),
                std::string::npos)
          << command.problem;
    }
  }
}

}  // namespace
}  // namespace pitboard

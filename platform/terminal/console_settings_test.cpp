/*
 * Checks decideConsoleSettings against two tables of made-up facts, so the results depend on
 * neither the terminal nor the environment the tests run in. Both tests start from the facts of
 * xtermOf, change them as the case says and compare the settings that come back. The first table
 * varies the facts and leaves the colour choice at its default; the second sets the choice against
 * NO_COLOR, COLORTERM and the kind of output.
 */
#include "platform/terminal/console_settings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pitboard {
namespace {

// The baseline: with the locale, COLORTERM and NO_COLOR left empty it gives an unredirected
// screen, Palette16 and no UTF-8, so a case differs only by what it changes itself.
StandardOutputFacts xtermOf(int columns, int rows) {
  StandardOutputFacts facts;
  facts.isTerminal = true;
  facts.term = "xterm";
  facts.columns = columns;
  facts.rows = rows;
  return facts;
}

// Cases fill the fields by position, so their order matters: `columns` and `rows` are both int,
// and swapping them would still compile.
struct SettingsCase {
  const char* name;
  std::function<void(StandardOutputFacts&)> adjust;
  bool redirected;
  ColourMode colours;
  bool utf8;
  int columns;
  int rows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase; without it a failure would show the case as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class ConsoleSettingsDecision : public testing::TestWithParam<SettingsCase> {};

TEST_P(ConsoleSettingsDecision, FollowsTheFacts) {
  const SettingsCase& c = GetParam();
  // 100 by 30 differs from the fallback of 80 by 25, so a size taken from the facts can be told
  // from the default.
  StandardOutputFacts facts = xtermOf(100, 30);
  c.adjust(facts);
  const ConsoleSettings settings = decideConsoleSettings(facts);
  EXPECT_EQ(settings.redirected, c.redirected);
  EXPECT_EQ(settings.colours, c.colours);
  EXPECT_EQ(settings.utf8, c.utf8);
  EXPECT_EQ(settings.terminalColumns, c.columns);
  EXPECT_EQ(settings.terminalRows, c.rows);
}

using F = StandardOutputFacts;
constexpr auto P16 = ColourMode::Palette16;

INSTANTIATE_TEST_SUITE_P(
    Facts, ConsoleSettingsDecision,
    testing::Values(
        SettingsCase{"a_terminal", [](F&) {}, false, P16, false, 100, 30},
        SettingsCase{"a_file", [](F& f) { f.isTerminal = false; }, true, P16, false, 100, 30},
        SettingsCase{"a_dumb_terminal", [](F& f) { f.term = "dumb"; }, true, P16, false, 100, 30},
        SettingsCase{"no_term", [](F& f) { f.term = ""; }, true, P16, false, 100, 30},
        SettingsCase{"unknown_size", [](F& f) { f.columns = f.rows = 0; }, false, P16, false, 80,
                     25},
        SettingsCase{"no_color", [](F& f) { f.noColor = "1"; }, false, ColourMode::None, false, 100,
                     30},
        SettingsCase{"no_color_wins_over_truecolor",
                     [](F& f) {
                       // Any text that isn't empty counts as NO_COLOR, and it is looked at before
                       // COLORTERM.
                       f.noColor = "yes";
                       f.colorTerm = "truecolor";
                     },
                     false, ColourMode::None, false, 100, 30},
        SettingsCase{"truecolor", [](F& f) { f.colorTerm = "truecolor"; }, false,
                     ColourMode::TrueColour, false, 100, 30},
        SettingsCase{"24bit", [](F& f) { f.colorTerm = "24bit"; }, false, ColourMode::TrueColour,
                     false, 100, 30},
        SettingsCase{"other_colorterm", [](F& f) { f.colorTerm = "yes"; }, false, P16, false, 100,
                     30},
        SettingsCase{"utf8_lang", [](F& f) { f.lang = "en_US.UTF-8"; }, false, P16, true, 100, 30},
        SettingsCase{"utf8_lc_ctype_over_c_lang",
                     [](F& f) {
                       // With LC_ALL empty, LC_CTYPE decides and the "C" of LANG is not consulted;
                       // the value also covers the spelling without a hyphen.
                       f.lang = "C";
                       f.lcCtype = "de_DE.utf8";
                     },
                     false, P16, true, 100, 30},
        SettingsCase{"c_lc_all_over_utf8_rest",
                     [](F& f) {
                       // LC_ALL is set, so the search ends at "C" and the UTF-8 in the other two
                       // changes nothing.
                       f.lcAll = "C";
                       f.lcCtype = "C.UTF-8";
                       f.lang = "C.UTF-8";
                     },
                     false, P16, false, 100, 30},
        SettingsCase{"windows_console_whatever_its_code_page",
                     [](F& f) {
                       // The locale names no UTF-8, so the expected true can come only from
                       // `wideConsole`.
                       f.wideConsole = true;
                       f.lcAll = ".437";
                     },
                     false, P16, true, 100, 30},
        SettingsCase{"windows_text_in_a_file",
                     [](F& f) {
                       // Redirected output can still be UTF-8, and a size in the facts is kept
                       // even where there is no terminal.
                       f.isTerminal = false;
                       f.textInUtf8 = true;
                     },
                     true, P16, true, 100, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// --color: the choice against NO_COLOR and the kind of output.
struct ChoiceCase {
  const char* name;
  ColourChoice choice;
  bool terminal;
  // An empty text stands for an unset variable, here and in `colorTerm`.
  const char* noColor;
  const char* colorTerm;
  ColourMode colours;
  bool redirected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ColourChoiceDecision : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ColourChoiceDecision, OverridesOnlyWhatItNames) {
  const ChoiceCase& c = GetParam();
  StandardOutputFacts facts = xtermOf(80, 25);
  facts.isTerminal = c.terminal;
  facts.noColor = c.noColor;
  facts.colorTerm = c.colorTerm;
  const ConsoleSettings settings = decideConsoleSettings(facts, c.choice);
  EXPECT_EQ(settings.colours, c.colours);
  EXPECT_EQ(settings.redirected, c.redirected);
  // Only --color=always puts colours into plain lines.
  EXPECT_EQ(settings.plainColours, c.redirected && c.choice == ColourChoice::Always);
}

// Always only sets NO_COLOR aside; COLORTERM still picks the depth, so "1" with "truecolor" gives
// TrueColour and "1" with "" gives Palette16. A file under Auto also expects Palette16, since
// `plainColours` alone tells whether its lines carry colours.
INSTANTIATE_TEST_SUITE_P(
    Choices, ColourChoiceDecision,
    testing::Values(
        ChoiceCase{"auto_follows_no_color", ColourChoice::Auto, true, "1", "", ColourMode::None,
                   false},
        ChoiceCase{"auto_colours_without_it", ColourChoice::Auto, true, "", "", P16, false},
        ChoiceCase{"always_wins_over_no_color", ColourChoice::Always, true, "1", "", P16, false},
        ChoiceCase{"always_keeps_truecolor", ColourChoice::Always, true, "1", "truecolor",
                   ColourMode::TrueColour, false},
        ChoiceCase{"never_on_a_colour_terminal", ColourChoice::Never, true, "", "truecolor",
                   ColourMode::None, false},
        ChoiceCase{"always_colours_a_file", ColourChoice::Always, false, "", "", P16, true},
        ChoiceCase{"auto_leaves_a_file_plain", ColourChoice::Auto, false, "", "", P16, true},
        ChoiceCase{"never_leaves_a_file_plain", ColourChoice::Never, false, "", "",
                   ColourMode::None, true},
        ChoiceCase{"never_still_draws_the_screen", ColourChoice::Never, true, "", "",
                   ColourMode::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pitboard

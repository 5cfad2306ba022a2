/*
 * Drives a Console against an output that records its bytes, and checks the cells, the cursor and
 * the byte stream it leaves behind. Cases sit in tables: a row pairs an action on the console, or
 * a colour to set, with the expected result, and a parameterised test body runs it on a fresh
 * console. Screen cases clear the screen first, because the console draws cells only after that;
 * redirected cases compare exact bytes instead. Single tests cover a second clearing, plain
 * colours, the bell and the repair text.
 */
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/recording_console_output.hpp"
#include "runctl/run_failure.hpp"

namespace pitboard {
namespace {

ConsoleSettings terminalSettings() {
  ConsoleSettings settings;
  settings.redirected = false;
  return settings;
}

ConsoleSettings redirectedSettings() { return ConsoleSettings{}; }

std::string repeated(int count, char character) {
  return std::string(static_cast<std::size_t>(count), character);
}

// Lines written until the cursor is on `row`, column 1.
void goToRow(Console& console, int row) {
  while (console.cursorRow() < row)
    console.writeLine("line " + std::to_string(console.cursorRow()));
}

// A run of cells from (row, column); foreground -1 leaves the colour unchecked.
struct ExpectedCells {
  int row;
  int column;
  // Compared cell by cell without wrapping, so the run has to end by column 80. A trailing space
  // asserts that the cell after the text is still blank.
  std::string text;
  int foreground = -1;
};

struct ScreenCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores only and must
  // be unique within its table.
  const char* name;
  std::function<void(Console&)> act;
  int cursorRow;
  int cursorColumn;
  std::vector<ExpectedCells> cells;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message, where it would otherwise dump the struct's raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class ConsoleScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(ConsoleScreen, LeavesCellsAndCursor) {
  const ScreenCase& c = GetParam();
  RecordingConsoleOutput output;
  Console console(output, terminalSettings());
  // Until the first clearing, output goes out as plain text and the cells stay untouched, so the
  // cases would have nothing to look at.
  console.clearScreen();
  c.act(console);
  EXPECT_EQ(console.cursorRow(), c.cursorRow);
  EXPECT_EQ(console.cursorColumn(), c.cursorColumn);
  for (const ExpectedCells& expected : c.cells) {
    for (std::size_t i = 0; i < expected.text.size(); ++i) {
      const int column = expected.column + static_cast<int>(i);
      const Cell cell = console.cell(expected.row, column);
      EXPECT_EQ(cell.character, static_cast<unsigned char>(expected.text[i]))
          << "row " << expected.row << " column " << column;
      if (expected.foreground >= 0) {
        EXPECT_EQ(cell.foreground, expected.foreground)
            << "row " << expected.row << " column " << column;
      }
    }
  }
}

const std::string blankRow = repeated(ScreenColumns, ' ');

INSTANTIATE_TEST_SUITE_P(
    LineOutput, ConsoleScreen,
    testing::Values(ScreenCase{"eighty_characters_then_end_of_line_advance_one_row",
                               [](Console& c) {
                                 // The 80th character leaves the cursor at column 81, not on row
                                 // 2, so the line end moves down one row; wrapping at once would
                                 // give row 3.
                                 c.writeText(repeated(80, 'a'));
                                 c.endLine();
                               },
                               2,
                               1,
                               {{1, 80, "a"}, {2, 1, blankRow}}},
                    ScreenCase{"eighty_characters_leave_the_cursor_past_the_row",
                               [](Console& c) { c.writeText(repeated(80, 'a')); },
                               1,
                               81,
                               {{1, 80, "a"}, {2, 1, " "}}},
                    ScreenCase{"the_eighty_first_character_wraps",
                               [](Console& c) { c.writeText(repeated(80, 'a') + "b"); },
                               2,
                               2,
                               {{1, 80, "a"}, {2, 1, "b "}}},
                    ScreenCase{"thirty_characters_at_column_60_start_a_fresh_row",
                               [](Console& c) {
                                 // After 59 dots the cursor is at column 60 with 80 - 59 = 21
                                 // cells left. Thirty characters do not fit, so they move whole to
                                 // row 2 and leave the cursor at column 31; the cell at column 60
                                 // stays blank.
                                 c.writeText(repeated(59, '.'));
                                 c.writeText(repeated(30, 'c'));
                               },
                               2,
                               31,
                               {{1, 59, ". "}, {2, 1, repeated(30, 'c') + " "}}},
                    ScreenCase{"twenty_one_characters_at_column_60_fill_the_row",
                               [](Console& c) {
                                 // The other side of that limit: 21 characters take columns 60 to
                                 // 80 exactly, so the text stays on the row.
                                 c.writeText(repeated(59, '.'));
                                 c.writeText(repeated(21, 'c'));
                               },
                               1,
                               81,
                               {{1, 60, repeated(21, 'c')}, {2, 1, " "}}},
                    ScreenCase{"an_empty_text_writes_nothing",
                               [](Console& c) {
                                 c.writeText(repeated(59, '.'));
                                 c.writeText("");
                               },
                               1,
                               60,
                               {{1, 60, " "}}},
                    ScreenCase{"a_line_on_row_24_scrolls_rows_1_to_24",
                               [](Console& c) {
                                 goToRow(c, 24);
                                 c.writeLine("last");
                               },
                               24,
                               1,
                               {{1, 1, "line 2 "},
                                {22, 1, "line 23 "},
                                {23, 1, "last "},
                                {24, 1, blankRow},
                                {25, 1, blankRow}}},
                    ScreenCase{"rows_scrolled_in_take_the_current_colours",
                               [](Console& c) {
                                 goToRow(c, 24);
                                 // Set after the other rows were filled, so colour 5 can only come
                                 // from the row scrolled in; row 25 lies outside the scroll and
                                 // keeps the 7 of the clearing.
                                 c.setForeground(5);
                                 c.endLine();
                               },
                               24,
                               1,
                               {{24, 1, blankRow, 5}, {25, 1, blankRow, 7}}},
                    ScreenCase{"line_output_never_writes_into_row_25",
                               [](Console& c) {
                                 c.writeCharacters(
                                     repeated(24, '\n'));  // only the teletype reaches row 25
                                 // With the cursor on row 25, line output goes back to row 24
                                 // first; its line end then scrolls the x up to row 23.
                                 c.writeLine("x");
                               },
                               24,
                               1,
                               {{23, 1, "x "}, {24, 1, blankRow}, {25, 1, blankRow}}},
                    ScreenCase{"text_keeps_the_colour_set_before_it",
                               [](Console& c) {
                                 c.setForeground(12);
                                 c.writeText("a");
                                 c.setForeground(30);
                                 c.writeText("b");
                               },
                               1,
                               3,
                               {{1, 1, "a", 12}, {1, 2, "b", 30}, {1, 3, " ", 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Teletype, ConsoleScreen,
    testing::Values(ScreenCase{"characters_take_the_colours_of_their_cells",
                               [](Console& c) {
                                 c.setForeground(4);
                                 c.clearScreen();
                                 c.setForeground(10);
                                 c.writeText("ab");
                                 // Colour 14 must appear nowhere: Z and b land on cells written in
                                 // 10, c on one still in the 4 of the clearing.
                                 c.setForeground(14);
                                 c.writeCharacters("\rZbc");
                               },
                               1,
                               4,
                               {{1, 1, "Zb", 10}, {1, 3, "c", 4}, {1, 4, " ", 4}}},
                    ScreenCase{"line_feed_moves_straight_down",
                               [](Console& c) { c.writeCharacters("ab\nc"); },
                               2,
                               4,
                               {{1, 1, "ab "}, {2, 1, "  c "}}},
                    ScreenCase{"a_character_after_column_80_wraps",
                               [](Console& c) {
                                 c.writeText(repeated(79, '.'));
                                 c.writeCharacters("xy");
                               },
                               2,
                               2,
                               {{1, 80, "x"}, {2, 1, "y "}}},
                    ScreenCase{"a_full_row_then_cr_lf_advances_one_row",
                               [](Console& c) { c.writeCharacters(repeated(80, 'x') + "\r\n"); },
                               2,
                               1,
                               {{2, 1, blankRow}}},
                    ScreenCase{"line_feed_on_row_25_scrolls_all_25_rows_in_light_grey",
                               [](Console& c) {
                                 c.setForeground(3);
                                 c.clearScreen();
                                 c.writeLine("top");
                                 c.writeLine("second");
                                 // Two lines leave the cursor on row 3, and 22 line feeds take it
                                 // to row 25, where "bottom" is written. The last line feed
                                 // scrolls all rows: "second" reaches row 1, "bottom" row 24 with
                                 // its colour 3, and the new row 25 is in 7 although the current
                                 // colour is 3.
                                 c.writeCharacters(repeated(22, '\n') + "bottom\r\n");
                               },
                               25,
                               1,
                               {{1, 1, "second "}, {24, 1, "bottom ", 3}, {25, 1, blankRow, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleClearScreen, FillsEveryCellInTheCurrentColours) {
  RecordingConsoleOutput output;
  Console console(output, terminalSettings());
  console.setForeground(20);
  console.writeCharacters("not yet taken over");
  console.clearScreen();
  console.writeLine("abc");
  console.clearScreen();
  // Checks all 25 x 80 = 2000 cells; ASSERT leaves the test at the first wrong one instead of
  // reporting each.
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column)
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 20, 0}))
          << "row " << row << " column " << column;
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
}

struct ColourCase {
  int colour;
  bool accepted;
};

class ConsoleForeground : public testing::TestWithParam<ColourCase> {};

TEST_P(ConsoleForeground, AcceptsOnlyZeroToThirtyOne) {
  RecordingConsoleOutput output;
  Console console(output, terminalSettings());
  int failureNumber = 0;
  try {
    console.setForeground(GetParam().colour);
  } catch (const RunFailure& failure) {
    failureNumber = failure.number();
  }
  EXPECT_EQ(failureNumber, GetParam().accepted ? 0 : failure::IllegalFunctionCall);
  // A refused colour must leave the current one as it was, the 7 a console starts with.
  EXPECT_EQ(console.foreground(), GetParam().accepted ? GetParam().colour : 7);
}

INSTANTIATE_TEST_SUITE_P(Range, ConsoleForeground,
                         testing::Values(ColourCase{-1, false}, ColourCase{0, true},
                                         ColourCase{31, true}, ColourCase{32, false}),
                         [](const auto& info) {
                           // A test name cannot hold a minus sign, so -1 becomes "minus_1".
                           return (info.param.colour < 0 ? "minus_" : "") +
                                  std::to_string(std::abs(info.param.colour));
                         });

struct PlainCase {
  const char* name;
  std::function<void(Console&)> act;
  // The whole output, from construction on, so a stray byte from clearScreen would show up as
  // well.
  std::string bytes;
};

void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class RedirectedConsole : public testing::TestWithParam<PlainCase> {};

TEST_P(RedirectedConsole, WritesPlainBytesAndLeavesTheScreenBlank) {
  RecordingConsoleOutput output;
  Console console(output, redirectedSettings());
  console.clearScreen();
  GetParam().act(console);
  EXPECT_EQ(output.all(), GetParam().bytes);
  EXPECT_EQ(output.all().find('\x1b'), std::string::npos);
  EXPECT_EQ(console.cell(1, 1), Cell{});
}

void writeBannerRun(Console& c) {
  const std::pair<int, const char*> lines[] = {
      {10, "         `Pitboard'"},
      {14, " Vorsel Track Record UpDater"},
      {12, "         Version 2.0"},
      {2, "Credits: first line is here.."},
      {-1, "Credits: second line is here"},
      {-1, ""},
      {3, "Please wait while track records are being updated..."},
      {-1, ""},
      {15, "All Done!"},
  };
  for (const auto& [colour, text] : lines) {
    if (colour >= 0) c.setForeground(colour);
    c.writeLine(text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, RedirectedConsole,
    testing::Values(
        PlainCase{"the_run_gives_nine_lines_ended_by_cr_lf", writeBannerRun,
                  "         `Pitboard'\r\n Vorsel Track Record UpDater\r\n         Version 2.0\r\n"
                  "Credits: first line is here..\r\nCredits: second line is here\r\n\r\n"
                  "Please wait while track records are being updated...\r\n\r\nAll Done!\r\n"},
        PlainCase{"a_text_that_does_not_fit_after_60_characters_starts_a_line",
                  [](Console& c) {
                    // 60 + 21 = 81 is one more than a row holds, so CR LF goes out before the
                    // text; the screen's fitting rule applies although no cell is written.
                    c.writeText(repeated(60, 'a'));
                    c.writeText(repeated(21, 'b'));
                  },
                  repeated(60, 'a') + "\r\n" + repeated(21, 'b')},
        PlainCase{"a_text_that_fits_continues_the_line",
                  [](Console& c) {
                    c.writeText(repeated(60, 'a'));
                    c.writeText(repeated(20, 'b'));
                  },
                  repeated(60, 'a') + repeated(20, 'b')},
        PlainCase{"a_long_text_is_not_wrapped_but_ends_its_line_for_the_next",
                  [](Console& c) {
                    // On an empty line there is no room to gain by starting another, so the 100
                    // characters go out uncut. The line then counts 100 characters, more than 80,
                    // and the b starts a new one.
                    c.writeText(repeated(100, 'a'));
                    c.writeText("b");
                  },
                  repeated(100, 'a') + "\r\nb"},
        PlainCase{"characters_pass_unchanged",
                  [](Console& c) {
                    // DBh and 01h have to go out as those very bytes, neither turned into glyphs
                    // nor shown in caret notation.
                    c.writeLine("\xdb\x01");
                    c.writeCharacters("\r\nPath not found\r\n*Break*");
                  },
                  "\xdb\x01\r\n\r\nPath not found\r\n*Break*"}),
    [](const auto& info) { return std::string(info.param.name); });

// --color=always through a pipe: the same lines, each text in its colour
// and every line ended in the output's own.
TEST(RedirectedConsole, InPlainColoursEachTextTakesItsColour) {
  RecordingConsoleOutput output;
  ConsoleSettings settings = redirectedSettings();
  settings.plainColours = true;
  Console console(output, settings);
  console.clearScreen();
  console.setForeground(10);
  console.writeText(repeated(60, 'a'));
  console.writeText(repeated(20, 'b'));
  console.setForeground(4);
  // The line is full with 60 + 20 characters, so the reset and CR LF come before this text and
  // colour 4 opens the new line.
  console.writeLine("red");
  console.writeLine("");
  console.writeCharacters("\r\nPath not found\r\n");
  // 31 is 15 blinking: the sequence carries 97 for the colour and 5 for the blinking.
  console.setForeground(31);
  console.writeText("*");
  // The star's line is still open, so its reset has to come from here.
  console.finish();
  EXPECT_EQ(output.all(), "\x1b[0;92;40m" + repeated(60, 'a') + repeated(20, 'b') +
                              "\x1b[0m\r\n\x1b[0;31;40mred\x1b[0m\r\n\r\n\r\nPath not found\r\n"
                              "\x1b[0;97;40;5m*\x1b[0m");
  EXPECT_EQ(console.cell(1, 1), Cell{});
}

TEST(ConsoleBell, RingsOnATerminalOnlyNeverIntoRedirectedOutput) {
  for (const bool redirected : {false, true}) {
    RecordingConsoleOutput output;
    Console console(output, redirected ? redirectedSettings() : terminalSettings());
    console.ringBell();
    EXPECT_EQ(output.all(), redirected ? "" : "\a") << (redirected ? "redirected" : "a terminal");
  }
}

// What an end by a signal that skips finish() writes: the terminal's own
// colours, from the moment the screen is drawn in its own until finish.
TEST(ConsoleRepair, KeptWhileTheScreenShowsItsColours) {
  RecordingConsoleOutput output;
  Console console(output, terminalSettings());
  // Plain text changes no colours of the terminal, so there is nothing to repair yet.
  console.writeCharacters("not yet taken over");
  EXPECT_EQ(output.repair, "");
  console.clearScreen();
  console.writeLine("abc");
  EXPECT_EQ(output.repair, "\x1b[0m");
  // finish puts the terminal's own colours back itself, so the text kept for a sudden end has to
  // be dropped.
  console.finish();
  EXPECT_EQ(output.repair, "");
}

}  // namespace
}  // namespace pitboard

// The console as a terminal sees it: its bytes are played into a small
// ECMA-48 terminal that knows only what the console may send (cursor
// position, erase, graphic rendition, glyphs) and notes anything else,
// anything outside its size, and anything that would make it wrap or scroll.
// And as a console that keeps cells sees it: the same runs drawn on a cell
// console in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/cp437_glyphs.hpp"
#include "platform/fake/recording_cell_console.hpp"
#include "platform/fake/recording_console_output.hpp"

namespace pitboard {
namespace {

// Faults are collected instead of failing on the spot, so a test can feed a whole operation and
// then compare the list with an empty one. Rows and columns count from 1, as in the control
// sequences themselves.
class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  // Parses each call from scratch: no half-read sequence is carried over, so a control sequence
  // split across two calls is noted as a fault.
  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        // control() gets the index of the ESC and returns the index of the first byte it did not
        // consume.
        i = control(bytes, i);
      } else if (byte < 0x20 || byte == 0x7f) {
        faults.push_back("control byte " + std::to_string(byte));
        ++i;
      } else {
        // The lead byte tells how long a UTF-8 character is. The full block, for example, starts
        // with 0xE2 and so takes 3 bytes, but counts as one glyph in one cell.
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        print(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const std::string& glyph(int row, int column) const { return at(row, column).glyph; }
  const std::string& rendition(int row, int column) const { return at(row, column).rendition; }

  int cursorRow = 1;
  int cursorColumn = 1;
  // Counts printed glyphs alone; an erase changes cells without adding to it. ChangedCells relies
  // on this to tell drawing from erasing.
  int glyphsDrawn = 0;
  std::string currentRendition = "0";
  // Keeps every rendition in order of arrival, so that a colour sent and replaced before any glyph
  // was printed can still be found.
  std::vector<std::string> renditionsReceived;
  std::vector<std::string> faults;

 private:
  struct Shown {
    std::string glyph = " ";
    std::string rendition = "0";
  };

  Shown& at(int row, int column) {
    // Row-major and without a bounds check: on 80 columns, row 2 column 1 is index 80. Callers
    // must stay within the terminal's size.
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  const Shown& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  // Handles one sequence whose ESC is at `start` and returns where parsing goes on. The result is
  // always past `start`, so the loop in feed() makes progress even on faulty input.
  std::size_t control(std::string_view bytes, std::size_t start) {
    std::size_t end = start + 2;
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      faults.push_back("ESC without [");
      // Skips just the ESC; the byte after it is then read as ordinary input.
      return start + 1;
    }
    // Digits and semicolons are the parameters; the first other byte is taken as the final byte
    // that names the function. A private sequence such as ESC [ ? therefore ends at the question
    // mark and lands in the default case.
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
      ++end;
    if (end >= bytes.size()) {
      faults.push_back("unfinished control sequence");
      return bytes.size();
    }
    const std::string parameters(bytes.substr(start + 2, end - start - 2));
    switch (bytes[end]) {
      case 'H':
        moveTo(parameters);
        break;
      case 'J':
        if (parameters != "2") faults.push_back("erase other than all: " + parameters);
        // Erased cells take the rendition in force, so the colours must be set before the erase is
        // sent. The cursor stays where it is: erasing does not home it.
        for (Shown& cell : cells_) cell = Shown{" ", currentRendition};
        break;
      case 'm':
        // The new parameters replace the old ones rather than adding to them. That matches a real
        // terminal as long as each rendition begins with the reset 0, as in "0;34;40"; a missing
        // parameter means 0 as well.
        currentRendition = parameters.empty() ? "0" : parameters;
        renditionsReceived.push_back(currentRendition);
        break;
      default:
        faults.push_back(std::string("unexpected control ") + bytes[end]);
    }
    return end + 1;
  }

  // A missing number means 1: "5;12" goes to row 5 column 12, and an empty string, as in the bare
  // ESC [ H before an erase, goes to the top left corner.
  void moveTo(const std::string& parameters) {
    const std::size_t semicolon = parameters.find(';');
    const std::string row = parameters.substr(0, semicolon);
    const std::string column =
        semicolon == std::string::npos ? "" : parameters.substr(semicolon + 1);
    cursorRow = row.empty() ? 1 : std::stoi(row);
    cursorColumn = column.empty() ? 1 : std::stoi(column);
    if (cursorRow < 1 || cursorRow > rows_ || cursorColumn < 1 || cursorColumn > columns_)
      faults.push_back("cursor outside the terminal: " + parameters);
    // Placing the cursor cancels the pending wrap, which is why a painter that has filled the last
    // column must send a position before it draws again.
    pendingWrap_ = false;
  }

  void print(std::string_view glyph) {
    if (pendingWrap_) faults.push_back("a glyph past the last column would wrap");
    // Nothing is stored for a position past the last row or column; moveTo() has already noted
    // that fault.
    if (cursorRow > rows_ || cursorColumn > columns_) return;
    at(cursorRow, cursorColumn) = Shown{std::string(glyph), currentRendition};
    ++glyphsDrawn;
    // A glyph in the last column leaves the cursor there and only marks the wrap as due, as
    // terminals with a delayed wrap do. After 80 glyphs on an 80-column row the cursor is still in
    // column 80.
    if (cursorColumn == columns_)
      pendingWrap_ = true;
    else
      ++cursorColumn;
  }

  int columns_;
  int rows_;
  std::vector<Shown> cells_;
  bool pendingWrap_ = false;
};

// Settings for output that goes to a terminal and not to a file or pipe; the size may be larger or
// smaller than the console's own screen.
ConsoleSettings terminalOf(int columns, int rows, ColourMode colours = ColourMode::Palette16,
                           bool utf8 = true) {
  ConsoleSettings settings;
  settings.redirected = false;
  settings.colours = colours;
  settings.utf8 = utf8;
  settings.terminalColumns = columns;
  settings.terminalRows = rows;
  return settings;
}

// The expected glyph in UTF-8, so it fits only rigs that have UTF-8 on.
std::string glyphOf(unsigned char character) {
  std::string glyph;
  appendGlyph(glyph, character, true);
  return glyph;
}

TEST(ShownText, ControlBytesFromAFileCannotActOnTheTerminal) {
  struct Case {
    std::string_view bytes;
    bool utf8;
    std::string shown;
  };
  // A control byte is shown as ^ and the character 64 away from it: 0x1B becomes ^[, 0x07 becomes
  // ^G, and 0x7F, with that bit cleared, becomes ^?. The case with a NUL gives its length, since
  // the literal would otherwise end at its first byte. Byte 0x81 has a glyph in UTF-8 and a
  // question mark without it.
  const Case cases[] = {
      {"Rosa Dorn", false, "Rosa Dorn"},
      {"28.1\x1b]0;owned\x07", true, "28.1^[]0;owned^G"},
      {std::string_view("\0\x1f\x7f", 3), false, "^@^_^?"},
      {"J\x81rgen", true, "J" + glyphOf(0x81) + "rgen"},
      {"J\x81rgen", false, "J?rgen"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.bytes, c.utf8), c.shown) << c.bytes;
}

TEST(ShownText, CsvForATerminalKeepsItsLineEndsAndShowsTheRestSafely) {
  // Here the input is already UTF-8: the two bytes 0xC3 0xBC pass unchanged, as do the CR LF
  // pairs, while ESC and BEL are made visible.
  EXPECT_EQ(withControlsShown("track,name\r\natlanta,\"Rosa\x1b]0;x\x07\"\r\nJ\xc3\xbcrgen\r\n"),
            "track,name\r\natlanta,\"Rosa^[]0;x^G\"\r\nJ\xc3\xbcrgen\r\n");
}

// Feeds the console's writes made since the last call into the terminal.
struct Rig {
  // `output` is declared before `console`, so it exists when the console is built on it and
  // outlives it.
  Rig(int columns, int rows, ColourMode colours = ColourMode::Palette16, bool utf8 = true)
      : terminal(columns, rows), console(output, terminalOf(columns, rows, colours, utf8)) {}

  // Feeds write by write, so each write must hold whole sequences. Clearing the list afterwards
  // lets a test count the writes of the next operation alone.
  void play() {
    for (const std::string& bytes : output.writes) terminal.feed(bytes);
    writesPlayed += static_cast<int>(output.writes.size());
    output.writes.clear();
  }

  RecordingConsoleOutput output;
  VirtualTerminal terminal;
  Console console;
  int writesPlayed = 0;
};

std::string repeated(int count, char character) {
  return std::string(static_cast<std::size_t>(count), character);
}

// A run that uses every operation: colours, wrapping, scrolling of rows 1 to
// 24 (many times over), the teletype on the reserved row, the pending wrap.
std::vector<std::function<void(Console&)>> busyRun() {
  // Returned as separate steps so that a test can compare the display with the model after each
  // one, not just at the end.
  std::vector<std::function<void(Console&)>> steps;
  // Has to come first: until the screen is cleared the console sends plain text without any
  // positioning.
  steps.push_back([](Console& c) { c.clearScreen(); });
  for (int line = 1; line <= 30; ++line) {
    steps.push_back([line](Console& c) { c.setForeground(1 + line % 31); });
    steps.push_back([line](Console& c) {
      c.writeLine("row " + std::to_string(line) + repeated(line * 3, '\xdb'));
    });
  }
  // Exactly one full row, which leaves the console's cursor in column 81, beyond what a terminal
  // can show.
  steps.push_back([](Console& c) { c.writeText(repeated(80, '=')); });
  steps.push_back([](Console& c) { c.writeCharacters("\r\nPath not found in line 5\r\n\n\n\n"); });
  steps.push_back([](Console& c) { c.writeCharacters(repeated(85, '*')); });
  steps.push_back([](Console& c) { c.finish(); });
  return steps;
}

struct TerminalSize {
  int columns;
  int rows;
};

// GoogleTest finds this by its name and the parameter's type, and uses it to print the parameter
// in failure messages.
void PrintTo(const TerminalSize& size, std::ostream* out) {
  *out << size.columns << "x" << size.rows;
}

class TerminalDrawing : public testing::TestWithParam<TerminalSize> {};

TEST_P(TerminalDrawing, ShowsTheScreenAfterEveryOperationAndNothingOutsideIt) {
  const auto [columns, rows] = GetParam();
  Rig rig(columns, rows);
  int step = 0;
  for (const auto& operation : busyRun()) {
    operation(rig.console);
    rig.play();
    ++step;
    // Asserts rather than expects: after a fault the terminal's state no longer means anything, so
    // the run stops at the first bad step.
    ASSERT_EQ(rig.terminal.faults, std::vector<std::string>{}) << "step " << step;
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        // A terminal larger than 80 by 25 must keep its outer cells blank; on a smaller one the
        // loops compare just the top left part that it can show.
        const bool onScreen = row <= ScreenRows && column <= ScreenColumns;
        const std::string expected =
            onScreen ? glyphOf(rig.console.cell(row, column).character) : " ";
        ASSERT_EQ(rig.terminal.glyph(row, column), expected)
            << "step " << step << " row " << row << " column " << column;
      }
    }
    // The cursor is held at the nearest visible place: on 40 by 10, row 24 column 60 is shown at
    // row 10 column 40, and column 81 on a wide terminal at column 80.
    EXPECT_EQ(rig.terminal.cursorRow, std::min(rig.console.cursorRow(), rows)) << "step " << step;
    EXPECT_EQ(rig.terminal.cursorColumn,
              std::min({rig.console.cursorColumn(), ScreenColumns, columns}))
        << "step " << step;
  }
  // The last step is finish(), which must leave the user's terminal with the plain rendition.
  EXPECT_EQ(rig.terminal.currentRendition, "0");
}

// The same size as the screen, larger in both directions, and smaller in both.
INSTANTIATE_TEST_SUITE_P(Sizes, TerminalDrawing,
                         testing::Values(TerminalSize{80, 25}, TerminalSize{132, 43},
                                         TerminalSize{40, 10}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

// `before` brings the screen into the starting state and is not counted; `operation` is what gets
// measured.
struct ChangeCase {
  const char* name;
  std::function<void(Console&)> before;
  std::function<void(Console&)> operation;
  int glyphs = -1;  // -1: one glyph for each cell that changed
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedCells : public testing::TestWithParam<ChangeCase> {};

// Takes the model's cells before and after the operation and compares the number that differ with
// the glyphs the terminal received. Too many glyphs mean needless redrawing, too few a stale cell.
TEST_P(ChangedCells, AreAllThatOneOperationSendsInOneWrite) {
  Rig rig(80, 25);
  rig.console.clearScreen();
  GetParam().before(rig.console);
  // Plays the preparation out first, so that its glyphs and writes stay out of the counts below.
  rig.play();
  std::vector<Cell> before;
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column)
      before.push_back(rig.console.cell(row, column));

  const int glyphsBefore = rig.terminal.glyphsDrawn;
  GetParam().operation(rig.console);
  // Must be read before play(), which empties the list.
  const std::size_t writes = rig.output.writes.size();
  rig.play();

  int changed = 0;
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column)
      changed += rig.console.cell(row, column) !=
                 before[static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1)];
  EXPECT_EQ(rig.terminal.glyphsDrawn - glyphsBefore,
            GetParam().glyphs < 0 ? changed : GetParam().glyphs);
  // An operation that changes no cell may still send one write, for instance to move the cursor.
  EXPECT_LE(writes, 1u);
  if (changed > 0) {
    EXPECT_EQ(writes, 1u);
  }
}

// After a clear this fills rows 1 to 23 and leaves the cursor on row 24, so the next line end
// there scrolls.
void fillScrollRegion(Console& c) {
  for (int line = 1; line < 24; ++line) c.writeLine("line " + std::to_string(line));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ChangedCells,
    testing::Values(ChangeCase{"text_after_text", [](Console& c) { c.writeText("abc"); },
                               [](Console& c) { c.writeText("de"); }},
                    ChangeCase{"clearing_erases_rather_than_draws",
                               [](Console& c) { c.writeLine("abc"); },
                               [](Console& c) { c.clearScreen(); }, 0},
                    ChangeCase{"colour_change", [](Console& c) { c.writeText("abc"); },
                               [](Console& c) { c.setForeground(12); }},
                    ChangeCase{"end_of_line", [](Console& c) { c.writeText("abc"); },
                               [](Console& c) { c.endLine(); }},
                    ChangeCase{"same_character_again", [](Console& c) { c.writeText("abc"); },
                               [](Console& c) { c.writeCharacters("\ra"); }},
                    ChangeCase{"scroll_of_rows_1_to_24", fillScrollRegion,
                               [](Console& c) { c.writeLine("last"); }},
                    ChangeCase{"teletype_scroll_of_all_rows",
                               [](Console& c) {
                                 fillScrollRegion(c);
                                 // The line feed takes the teletype from row 24 down to the
                                 // reserved row 25; the CR LF under test then has to scroll all 25
                                 // rows.
                                 c.writeCharacters("\nreserved row");
                               },
                               [](Console& c) { c.writeCharacters("\r\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

std::string modeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::None:
      return "no_colour";
    case ColourMode::Palette16:
      return "palette";
    case ColourMode::TrueColour:
      return "true_colour";
  }
  return "unknown";
}

// `parameters` is what stands between ESC [ and m. For colour 20 in the palette: 20 is 16 + 4, so
// it blinks; PC colour 4 is red, which is 1 in ECMA-48, giving "0;31;40;5". Colours 8 to 15 count
// from 90 instead of 30.
struct RenditionCase {
  ColourMode mode;
  int foreground;
  const char* parameters;
};

class Rendition : public testing::TestWithParam<RenditionCase> {};

TEST_P(Rendition, ShowsThePcColour) {
  Rig rig(80, 25, GetParam().mode);
  rig.console.clearScreen();
  rig.console.setForeground(GetParam().foreground);
  rig.console.writeText("A");
  rig.play();
  EXPECT_EQ(rig.terminal.rendition(1, 1), GetParam().parameters);
  // Looks at everything received, not just at the cell: without colours, no colour may be sent
  // even in passing, such as for the erase.
  if (GetParam().mode == ColourMode::None) {
    for (const std::string& received : rig.terminal.renditionsReceived)
      EXPECT_TRUE(received == "0" || received == "0;5") << received;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, Rendition,
    testing::Values(RenditionCase{ColourMode::Palette16, 7, "0;37;40"},
                    RenditionCase{ColourMode::Palette16, 1, "0;34;40"},
                    RenditionCase{ColourMode::Palette16, 6, "0;33;40"},
                    RenditionCase{ColourMode::Palette16, 8, "0;90;40"},
                    RenditionCase{ColourMode::Palette16, 10, "0;92;40"},
                    RenditionCase{ColourMode::Palette16, 20, "0;31;40;5"},
                    RenditionCase{ColourMode::TrueColour, 6, "0;38;2;170;85;0;48;2;0;0;0"},
                    RenditionCase{ColourMode::TrueColour, 15, "0;38;2;255;255;255;48;2;0;0;0"},
                    RenditionCase{ColourMode::TrueColour, 25, "0;38;2;85;85;255;48;2;0;0;0;5"},
                    RenditionCase{ColourMode::None, 10, "0"},
                    RenditionCase{ColourMode::None, 30, "0;5"}),
    [](const auto& info) {
      // Mode and colour together keep the names unique, which GoogleTest requires within a suite.
      return modeName(info.param.mode) + "_" + std::to_string(info.param.foreground);
    });

struct GlyphCase {
  bool utf8;
  unsigned char character;
  const char* shown;
};

class Glyph : public testing::TestWithParam<GlyphCase> {};

// With UTF-8 each byte gets its own picture, control codes included; without it, bytes that have
// no ASCII picture appear as a question mark.
TEST_P(Glyph, ShowsTheCodePage437Picture) {
  Rig rig(80, 25, ColourMode::Palette16, GetParam().utf8);
  rig.console.clearScreen();
  rig.console.writeText(std::string(1, static_cast<char>(GetParam().character)));
  rig.play();
  EXPECT_EQ(rig.terminal.glyph(1, 1), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Glyph,
    testing::Values(GlyphCase{true, 'A', "A"}, GlyphCase{true, 0x00, " "},
                    GlyphCase{true, 0x01, "\u263A"}, GlyphCase{true, 0x7F, "\u2302"},
                    GlyphCase{true, 0x9E, "\u20A7"}, GlyphCase{true, 0xDB, "\u2588"},
                    GlyphCase{true, 0xFF, "\u00A0"}, GlyphCase{false, 'A', "A"},
                    GlyphCase{false, 0x01, "?"}, GlyphCase{false, 0xDB, "?"}),
    [](const auto& info) {
      return (info.param.utf8 ? "utf8_" : "ascii_") + std::to_string(info.param.character);
    });

// The colour change must leave no trace in the bytes, and finish() must not add its closing reset.
TEST(TerminalBeforeClearing, GetsPlainTextAtItsOwnCursorAndNoControl) {
  RecordingConsoleOutput output;
  Console console(output, terminalOf(80, 25));
  EXPECT_TRUE(output.writes.empty());
  console.setForeground(12);
  console.writeLine("abc");
  console.writeCharacters("\r\nOut of memory\r\n");
  console.finish();
  EXPECT_EQ(output.all(), "abc\r\n\r\nOut of memory\r\n");
}

// The PC's attribute byte of a cell of the screen model.
std::uint8_t pcAttribute(const Cell& cell) {
  // Bits 0 to 3 hold the colour, the background starts at bit 4, and the blink flag moves from 16
  // to 128. Foreground 20 on background 0 gives 4 + 128 = 0x84.
  return static_cast<std::uint8_t>((cell.foreground & 15) | (cell.background << 4) |
                                   ((cell.foreground & 16) << 3));
}

// The console gets both outputs, and the tests can see that it draws on the cells and leaves the
// byte output empty. Rows come before columns here, the other way round than in Rig.
struct CellRig {
  explicit CellRig(int rows = 25, int columns = 80, ColourMode colours = ColourMode::Palette16,
                   std::uint8_t ownAttribute = 0x07)
      : cells(rows, columns, ownAttribute),
        console(output, terminalOf(columns, rows, colours), &cells) {}

  RecordingConsoleOutput output;
  RecordingCellConsole cells;
  Console console;
};

class CellDrawing : public testing::TestWithParam<TerminalSize> {};

TEST_P(CellDrawing, ShowsEveryCellAndItsAttributeAfterEveryOperation) {
  const auto [columns, rows] = GetParam();
  CellRig rig(rows, columns);
  int step = 0;
  for (const auto& operation : busyRun()) {
    const int showsBefore = rig.cells.shows;
    operation(rig.console);
    ++step;
    ASSERT_EQ(rig.cells.faults, std::vector<std::string>{}) << "step " << step;
    // One operation may reach the console in at most one show, the counterpart of the single write
    // to a terminal.
    EXPECT_LE(rig.cells.shows - showsBefore, 1) << "step " << step;
    for (int row = 1; row <= std::min(rows, ScreenRows); ++row) {
      for (int column = 1; column <= std::min(columns, ScreenColumns); ++column) {
        const Cell model = rig.console.cell(row, column);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        ASSERT_EQ(rig.cells.shown(row, column), (TextCell{model.character, pcAttribute(model)}))
            << "step " << step << " row " << row << " column " << column;
      }
    }
    EXPECT_EQ(rig.cells.cursorRow, std::min(rig.console.cursorRow(), rows)) << "step " << step;
    EXPECT_EQ(rig.cells.cursorColumn,
              std::min({rig.console.cursorColumn(), ScreenColumns, columns}))
        << "step " << step;
  }
  // A console gets no byte: not even the end of the run is a control
  // sequence there.
  EXPECT_EQ(rig.output.all(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, CellDrawing,
                         testing::Values(TerminalSize{80, 25}, TerminalSize{132, 43},
                                         TerminalSize{40, 10}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

TEST(CellDrawing, ClearingErasesTheWholeConsoleInTheBlankAndPutsNoCell) {
  CellRig rig(43, 132);
  // Set before the clear, so that the blank carries colour 14 and the erased cells can be told
  // from the default 0x07.
  rig.console.setForeground(14);
  rig.console.clearScreen();
  EXPECT_EQ(rig.cells.erases, 1);
  EXPECT_EQ(rig.cells.cellsPut, 0);
  EXPECT_EQ(rig.cells.shown(25, 80), (TextCell{' ', 0x0E}));
  // Beyond the screen the console stays as it was: the erasure covers the
  // screen's 80 by 25 cells, and the console's realisation its window.
  EXPECT_EQ(rig.cells.shown(43, 132), (TextCell{'?', 0x4F}));
  EXPECT_EQ(rig.cells.cursorRow, 1);
  EXPECT_EQ(rig.cells.cursorColumn, 1);
}

TEST(CellDrawing, OnlyTheChangedCellsArePutOnePieceAtATime) {
  CellRig rig;
  rig.console.clearScreen();
  rig.console.writeText("abcdef");
  const int before = rig.cells.cellsPut;
  // Writes six characters over the row, but only the c in column 3 becomes an X.
  rig.console.writeCharacters("\rabXdef");  // one cell differs
  EXPECT_EQ(rig.cells.cellsPut - before, 1);
  EXPECT_EQ(rig.cells.shown(1, 3).character, 'X');
  rig.console.setForeground(12);
  EXPECT_EQ(rig.cells.cellsPut - before, 1);  // a colour alone changes no cell
}

TEST(CellDrawing, WithoutColoursEveryCellTakesTheConsolesOwnAndBlinkingStays) {
  // The console's own attribute is 0x1E. Colour 10 is ignored and leaves it so; colour 20
  // contributes just its blink bit, and 0x1E + 0x80 gives 0x9E.
  CellRig rig(25, 80, ColourMode::None, 0x1E);
  rig.console.clearScreen();
  rig.console.setForeground(10);
  rig.console.writeText("A");
  rig.console.setForeground(20);
  rig.console.writeText("B");
  EXPECT_EQ(rig.cells.shown(1, 1), (TextCell{'A', 0x1E}));
  EXPECT_EQ(rig.cells.shown(1, 2), (TextCell{'B', 0x9E}));
  EXPECT_EQ(rig.cells.shown(2, 1), (TextCell{' ', 0x1E}));
}

TEST(CellDrawing, EveryCharacterGoesAsItsCodePage437Byte) {
  CellRig rig;
  rig.console.clearScreen();
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  // Pieces of 80 fill rows 1 to 3 exactly, and the last 16 characters go to row 4. Codes such as
  // 7, 10 and 13 are among them and must be stored as pictures, not acted on.
  rig.console.writeText(all.substr(0, 80));
  rig.console.writeText(all.substr(80, 80));
  rig.console.writeText(all.substr(160, 80));
  rig.console.writeText(all.substr(240));
  // Finds each character where it was written: 200 is at row 1 + 200 / 80 = 3, column 1 + 200 % 80
  // = 41.
  for (int character = 0; character < 256; ++character)
    EXPECT_EQ(rig.cells.shown(1 + character / 80, 1 + character % 80).character, character);
}

}  // namespace
}  // namespace pitboard

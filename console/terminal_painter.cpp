#include "console/terminal_painter.hpp"

#include <algorithm>

#include "console/cp437_glyphs.hpp"

namespace pitboard {

namespace {

// The PC orders its eight base colours blue-green-red, ECMA-48 red-green-blue.
constexpr std::array<int, 8> ecmaColourOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red, green, blue;
};

// The PC's text palette. Colour 6 is brown, not the dark yellow that the
// colour cube would give.
constexpr std::array<Rgb, 16> pcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

constexpr int BlinkBit = 16;

void appendNumber(std::string& out, int number) { out += std::to_string(number); }

void appendRgb(std::string& out, int selector, Rgb colour) {
  out += ';';
  appendNumber(out, selector);
  out += ";2;";
  appendNumber(out, colour.red);
  out += ';';
  appendNumber(out, colour.green);
  out += ';';
  appendNumber(out, colour.blue);
}

std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
}

}  // namespace

TerminalPainter::TerminalPainter(ConsoleOutput& output, const ConsoleSettings& settings)
    : output_(output),
      colours_(settings.colours),
      utf8_(settings.utf8),
      visibleRows_(std::clamp(settings.terminalRows, 1, ScreenRows)),
      visibleColumns_(std::clamp(settings.terminalColumns, 1, ScreenColumns)) {}

void TerminalPainter::eraseTerminal(const Cell& blank) {
  useRendition(blank);
  pending_ += "\x1b[H\x1b[2J";
  cursor_ = Position{1, 1};
  shown_.fill(blank);
}

void TerminalPainter::present(const TextScreen& screen, int cursorRow, int cursorColumn) {
  for (int row = 1; row <= visibleRows_; ++row) {
    for (int column = 1; column <= visibleColumns_; ++column) {
      const Cell& cell = screen.at(row, column);
      if (shown_[indexOf(row, column)] != cell) drawCell(row, column, cell);
    }
  }
  moveCursor(visibleCursor(cursorRow, cursorColumn));
  send();
}

void TerminalPainter::finish(int cursorRow, int cursorColumn) {
  pending_ += "\x1b[0m";
  rendition_ = "\x1b[0m";
  moveCursor(visibleCursor(cursorRow, cursorColumn));
  send();
}

void TerminalPainter::drawCell(int row, int column, const Cell& cell) {
  moveCursor(Position{row, column});
  useRendition(cell);
  appendGlyph(pending_, cell.character, utf8_);
  shown_[indexOf(row, column)] = cell;
  // After its last column the terminal holds a pending wrap: the next
  // character would wrap, or scroll on the bottom row. Forgetting the
  // position makes the next cell or the cursor be placed explicitly.
  if (column < visibleColumns_)
    cursor_ = Position{row, column + 1};
  else
    cursor_.reset();
}

void TerminalPainter::moveCursor(Position position) {
  if (cursor_ == position) return;
  pending_ += "\x1b[";
  appendNumber(pending_, position.row);
  pending_ += ';';
  appendNumber(pending_, position.column);
  pending_ += 'H';
  cursor_ = position;
}

void TerminalPainter::useRendition(const Cell& cell) {
  std::string wanted = renditionOf(cell);
  if (rendition_ == wanted) return;
  pending_ += wanted;
  rendition_ = std::move(wanted);
}

// Each rendition starts from a reset, so that attributes the terminal had
// before the run (bold, reverse, underline) never leak into the screen.
std::string TerminalPainter::renditionOf(const Cell& cell) const {
  const int colour = cell.foreground & 15;
  const int background = cell.background & 7;
  std::string sgr = "\x1b[0";
  if (colours_ == ColourMode::Palette16) {
    sgr += ';';
    appendNumber(sgr, (colour < 8 ? 30 : 90) + ecmaColourOfPc[colour & 7]);
    sgr += ';';
    appendNumber(sgr, 40 + ecmaColourOfPc[background]);
  } else if (colours_ == ColourMode::TrueColour) {
    appendRgb(sgr, 38, pcPalette[colour]);
    appendRgb(sgr, 48, pcPalette[background]);
  }
  // Blinking is an attribute, not a colour: it stays even without colour.
  if (cell.foreground & BlinkBit) sgr += ";5";
  sgr += 'm';
  return sgr;
}

// The visible columns end at column 80 at the latest, which is where the
// cursor of a row filled to its end (column 81) is shown.
TerminalPainter::Position TerminalPainter::visibleCursor(int row, int column) const {
  return Position{std::min(row, visibleRows_), std::min(column, visibleColumns_)};
}

void TerminalPainter::send() {
  if (pending_.empty()) return;
  output_.write(pending_);
  pending_.clear();
}

}  // namespace pitboard

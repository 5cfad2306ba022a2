#include <algorithm>
#include <string>

#include "console/cp437_glyphs.hpp"
#include "console/screen_painter.hpp"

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
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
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

// The terminal's cursor and graphic rendition are remembered as last set,
// so that only changes are sent; empty when unknown, which forces them to
// be sent.
class TerminalWriter final : public ScreenWriter {
 public:
  TerminalWriter(ConsoleOutput& output, const ConsoleSettings& settings)
      : output_(output),
        colours_(settings.colours),
        utf8_(settings.utf8),
        rows_(settings.terminalRows),
        columns_(settings.terminalColumns) {}

  int visibleRows() const override { return rows_; }
  int visibleColumns() const override { return columns_; }

  // The terminal fills erased cells with the current background.
  void erase(const Cell& blank) override {
    // From here on the terminal shows the screen's colours, which an end by
    // a signal that skips finish() must take back.
    output_.keepRepair(ResetRendition);
    useRendition(blank);
    pending_ += "\x1b[H\x1b[2J";
    cursor_ = Position{1, 1};
  }

  void draw(int row, int column, std::span<const Cell> cells) override {
    for (const Cell& cell : cells) drawCell(row, column++, cell);
  }

  void show(int row, int column) override {
    moveCursor(Position{row, column});
    send();
  }

  void finish(int row, int column) override {
    pending_ += ResetRendition;
    rendition_ = ResetRendition;
    moveCursor(Position{row, column});
    send();
    output_.keepRepair({});
  }

 private:
  struct Position {
    int row;
    int column;
    bool operator==(const Position&) const = default;
  };

  void drawCell(int row, int column, const Cell& cell) {
    moveCursor(Position{row, column});
    useRendition(cell);
    appendGlyph(pending_, cell.character, utf8_);
    // After its last column the terminal holds a pending wrap: the next
    // character would wrap, or scroll on the bottom row. Forgetting the
    // position makes the next cell or the cursor be placed explicitly.
    if (column < std::min(columns_, ScreenColumns))
      cursor_ = Position{row, column + 1};
    else
      cursor_.reset();
  }

  void moveCursor(Position position) {
    if (cursor_ == position) return;
    pending_ += "\x1b[";
    appendNumber(pending_, position.row);
    pending_ += ';';
    appendNumber(pending_, position.column);
    pending_ += 'H';
    cursor_ = position;
  }

  void useRendition(const Cell& cell) {
    std::string wanted = renditionOf(cell);
    if (rendition_ == wanted) return;
    pending_ += wanted;
    rendition_ = std::move(wanted);
  }

  std::string renditionOf(const Cell& cell) const { return graphicRendition(cell, colours_); }

  void send() {
    if (pending_.empty()) return;
    output_.write(pending_);
    pending_.clear();
  }

  ConsoleOutput& output_;
  ColourMode colours_;
  bool utf8_;
  int rows_;
  int columns_;
  std::optional<Position> cursor_;
  std::optional<std::string> rendition_;
  std::string pending_;
};

}  // namespace

// Each rendition starts from a reset, so that attributes the terminal had
// before the run (bold, reverse, underline) never leak into the screen.
std::string graphicRendition(const Cell& cell, ColourMode colours) {
  const int colour = cell.foreground & 15;
  const int background = cell.background & 7;
  std::string sgr = "\x1b[0";
  if (colours == ColourMode::Palette16) {
    sgr += ';';
    appendNumber(sgr, (colour < 8 ? 30 : 90) + ecmaColourOfPc[colour & 7]);
    sgr += ';';
    appendNumber(sgr, 40 + ecmaColourOfPc[background]);
  } else if (colours == ColourMode::TrueColour) {
    appendRgb(sgr, 38, pcPalette[colour]);
    appendRgb(sgr, 48, pcPalette[background]);
  }
  // Blinking is an attribute, not a colour: it stays even without colour.
  if (cell.foreground & BlinkBit) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::unique_ptr<ScreenWriter> makeTerminalWriter(ConsoleOutput& output,
                                                 const ConsoleSettings& settings) {
  return std::make_unique<TerminalWriter>(output, settings);
}

}  // namespace pitboard

// The screen on a console that keeps cells: each cell goes as the PC keeps
// it, its character and its attribute, and the console does the rest.

#include <array>

#include "console/screen_painter.hpp"

namespace pitboard {

namespace {

constexpr int BlinkBit = 16;

class CellWriter final : public ScreenWriter {
 public:
  CellWriter(CellConsole& console, ColourMode colours) : console_(console), colours_(colours) {}

  int visibleRows() const override { return console_.rows(); }
  int visibleColumns() const override { return console_.columns(); }

  void erase(const Cell& blank) override {
    console_.erase(ScreenRows, ScreenColumns, TextCell{blank.character, attributeOf(blank)});
  }

  void draw(int row, int column, std::span<const Cell> cells) override {
    std::array<TextCell, ScreenColumns> run;
    std::size_t length = 0;
    for (const Cell& cell : cells) run[length++] = TextCell{cell.character, attributeOf(cell)};
    console_.put(row, column, std::span<const TextCell>(run.data(), length));
  }

  void show(int row, int column) override { console_.show(row, column); }

  // The console's own colours were never changed: its text after the run
  // keeps them without being told.
  void finish(int row, int column) override { console_.show(row, column); }

 private:
  // The PC's attribute byte: foreground in the low four bits, background in
  // the next three, blinking on top. Without colours every cell takes the
  // console's own, and blinking stays, as on a terminal.
  std::uint8_t attributeOf(const Cell& cell) const {
    const auto blink = static_cast<std::uint8_t>((cell.foreground & BlinkBit) ? BlinkAttribute : 0);
    if (colours_ == ColourMode::None)
      return static_cast<std::uint8_t>((console_.ownAttribute() & ~BlinkAttribute) | blink);
    return static_cast<std::uint8_t>((cell.foreground & 15) | ((cell.background & 7) << 4) | blink);
  }

  CellConsole& console_;
  ColourMode colours_;
};

}  // namespace

std::unique_ptr<ScreenWriter> makeCellWriter(CellConsole& console, ColourMode colours) {
  return std::make_unique<CellWriter>(console, colours);
}

}  // namespace pitboard

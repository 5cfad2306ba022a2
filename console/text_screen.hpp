#pragma once
// The cells of the PC's 80 by 25 text screen. Rows and columns count from 1,
// as the console's callers count them.

#include <array>
#include <cstdint>

namespace pitboard {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;

// One character cell: a code-page-437 byte and its colour pair. Foreground
// 0 to 15 is the PC palette; 16 to 31 is the same colour, blinking.
struct Cell {
  unsigned char character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;

  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  TextScreen() { fillRows(1, ScreenRows, Cell{}); }

  Cell& at(int row, int column) { return cells_[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells_[index(row, column)]; }

  void fillRows(int firstRow, int lastRow, Cell blank) {
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = 1; column <= ScreenColumns; ++column) at(row, column) = blank;
  }

  // Rows firstRow+1 to lastRow move up one row; the contents of firstRow
  // are lost and lastRow becomes blank.
  void scrollUp(int firstRow, int lastRow, Cell blank) {
    for (int row = firstRow; row < lastRow; ++row)
      for (int column = 1; column <= ScreenColumns; ++column) at(row, column) = at(row + 1, column);
    fillRows(lastRow, lastRow, blank);
  }

 private:
  static int index(int row, int column) { return (row - 1) * ScreenColumns + (column - 1); }

  std::array<Cell, ScreenRows * ScreenColumns> cells_;
};

}  // namespace pitboard

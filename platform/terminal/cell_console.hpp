#pragma once
// A console that keeps its screen as character cells, as the PC's text
// screen does, and is written cell by cell rather than as a stream of bytes:
// the Windows console. Rows and columns count from 1, from the top-left
// corner of the console's window as it was found.

#include <cstdint>
#include <span>

namespace pitboard {

// One cell as the PC keeps it: a code-page-437 character and its text
// attribute (bits 0 to 3 the foreground: blue, green, red, bright; bits 4 to
// 6 the background; bit 7 blinking).
struct TextCell {
  unsigned char character = ' ';
  std::uint8_t attribute = 0x07;

  bool operator==(const TextCell&) const = default;
};

inline constexpr std::uint8_t BlinkAttribute = 0x80;

class CellConsole {
 public:
  virtual ~CellConsole() = default;

  // How many rows and columns it has from its top-left corner.
  virtual int rows() const = 0;
  virtual int columns() const = 0;
  // The attribute of the console's own text as found, for a screen shown
  // without colours of its own.
  virtual std::uint8_t ownAttribute() const = 0;

  // Every cell of the window, and of the rows and columns it has up to the
  // given size, becomes `blank`. Seen at once.
  virtual void erase(int rows, int columns, TextCell blank) = 0;
  // Cells of one row from `column` on; seen at the next show. A console that
  // cannot blink shows a blinking cell's colours steady.
  virtual void put(int row, int column, std::span<const TextCell> cells) = 0;
  // What was put since the last show appears, at once where the console
  // allows it; then the cursor stands at `row`, `column`.
  virtual void show(int row, int column) = 0;
};

}  // namespace pitboard

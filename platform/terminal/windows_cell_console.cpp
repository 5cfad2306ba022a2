/*
 * Draws a text screen of up to 25 rows by 80 columns on a Windows console by keeping a copy of its
 * cells. Drawing changes only that copy and widens a pending rectangle; showing sends the
 * rectangle in one call and then places the cursor. Erasing is different: it fills the console at
 * once and brings the copy into line. The factory hands out an object only where standard output
 * answers as a console, and the state it read there is what the destructor goes back to.
 */
#include "platform/terminal/windows_cell_console.hpp"

#include <algorithm>
#include <array>

#include "platform/terminal/cp437.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

namespace {

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;

// The console's attribute bits are the PC's, except for bit 7: it brightens
// the background there (BACKGROUND_INTENSITY) where the PC blinks. The
// console cannot blink, so the colours stay steady.
WORD consoleAttribute(std::uint8_t attribute) {
  return static_cast<WORD>(attribute & ~BlinkAttribute);
}

// Rows and columns count from 1 at the window's top-left corner as found, while the console's own
// coordinates count from 0 at the buffer's corner; origin_ is the distance between them.
class WindowsCellConsole final : public CellConsole {
 public:
  WindowsCellConsole(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& found)
      : output_(output), found_(found), origin_{found.srWindow.Left, found.srWindow.Top} {
    // The buffer only grows, and only as far as the screen reaches from the origin. With a buffer
    // of 120 by 30 and the window's top at row 10, 10 + 25 = 35 rows are needed, so it becomes 120
    // by 35.
    const COORD needed{
        std::max<SHORT>(found.dwSize.X, static_cast<SHORT>(origin_.X + ScreenColumns)),
        std::max<SHORT>(found.dwSize.Y, static_cast<SHORT>(origin_.Y + ScreenRows))};
    if ((needed.X != found.dwSize.X || needed.Y != found.dwSize.Y) &&
        ::SetConsoleScreenBufferSize(output_, needed))
      resized_ = true;
    CONSOLE_SCREEN_BUFFER_INFO now = found;
    ::GetConsoleScreenBufferInfo(output_, &now);
    // The buffer may have refused to grow, so the usable size comes from what it holds now: 20
    // rows below the origin give a screen of 20, not 25.
    rows_ = std::clamp(now.dwSize.Y - origin_.Y, 1, ScreenRows);
    columns_ = std::clamp(now.dwSize.X - origin_.X, 1, ScreenColumns);
    windowRows_ = found.srWindow.Bottom - found.srWindow.Top + 1;
    windowColumns_ = found.srWindow.Right - found.srWindow.Left + 1;
    bufferRows_ = now.dwSize.Y;
    bufferColumns_ = now.dwSize.X;
    // Cells the run never draws are written with the rest of their
    // rectangle: they keep what the console holds.
    for (CHAR_INFO& cell : mirror_) cell = CHAR_INFO{{L' '}, found.wAttributes};
    // Only the usable cells are read; the rest of the copy keeps the blanks just set.
    SMALL_RECT region = areaOf(1, 1, rows_, columns_);
    ::ReadConsoleOutputW(output_, mirror_.data(), COORD{ScreenColumns, ScreenRows}, COORD{0, 0},
                         &region);
  }

  ~WindowsCellConsole() override {
    if (!resized_) return;
    // The window goes back first: a buffer cannot become smaller than the
    // window it holds.
    ::SetConsoleWindowInfo(output_, TRUE, &found_.srWindow);
    ::SetConsoleScreenBufferSize(output_, found_.dwSize);
  }

  WindowsCellConsole(const WindowsCellConsole&) = delete;
  WindowsCellConsole& operator=(const WindowsCellConsole&) = delete;

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  std::uint8_t ownAttribute() const override {
    return static_cast<std::uint8_t>(found_.wAttributes & 0x7F);
  }

  void erase(int rows, int columns, TextCell blank) override {
    // Blanks the whole window as found, even where it is larger than the screen, but never past
    // the buffer's edge. In a window of 120 by 30, erase(25, 80, blank) clears 30 rows of 120
    // cells.
    const int lastRow = std::min(std::max(rows, windowRows_), bufferRows_ - origin_.Y);
    const int width = std::min(std::max(columns, windowColumns_), bufferColumns_ - origin_.X);
    const wchar_t character = static_cast<wchar_t>(unicodeOfCp437(blank.character));
    const WORD attribute = consoleAttribute(blank.attribute);
    // Filled row by row, because one long fill would run on into the buffer's next row from its
    // left edge, outside the window.
    for (int row = 1; row <= lastRow; ++row) {
      const COORD start{origin_.X, static_cast<SHORT>(origin_.Y + row - 1)};
      DWORD done = 0;
      ::FillConsoleOutputCharacterW(output_, character, static_cast<DWORD>(width), start, &done);
      ::FillConsoleOutputAttribute(output_, attribute, static_cast<DWORD>(width), start, &done);
    }
    // The copy holds just 25 by 80 cells, so the part of the window beyond them is left out here.
    for (int row = 1; row <= std::min(lastRow, ScreenRows); ++row)
      for (int column = 1; column <= std::min(width, ScreenColumns); ++column)
        mirror_[indexOf(row, column)] = CHAR_INFO{{character}, attribute};
  }

  // Nothing reaches the console before show. The position is not checked: the cells must fit in
  // the 25 rows and end by column 80, or their index runs into the next row or past the copy.
  void put(int row, int column, std::span<const TextCell> cells) override {
    if (cells.empty()) return;
    for (std::size_t i = 0; i < cells.size(); ++i)
      mirror_[indexOf(row, column + static_cast<int>(i))] =
          CHAR_INFO{{static_cast<wchar_t>(unicodeOfCp437(cells[i].character))},
                    consoleAttribute(cells[i].attribute)};
    const int last = column + static_cast<int>(cells.size()) - 1;
    if (!dirty_) {
      dirty_ = true;
      top_ = bottom_ = row;
      left_ = column;
      right_ = last;
    } else {
      // The rectangle grows to hold both changes: 10 cells at row 3, column 5 and then 2 cells at
      // row 7, column 1 give rows 3 to 7, columns 1 to 14. Untouched cells inside it are sent from
      // the copy too, so the copy must match the console.
      top_ = std::min(top_, row);
      bottom_ = std::max(bottom_, row);
      left_ = std::min(left_, column);
      right_ = std::max(right_, last);
    }
  }

  // One rectangle around all that changed: the console shows it whole.
  void show(int row, int column) override {
    if (dirty_) {
      SMALL_RECT region = areaOf(top_, left_, bottom_, right_);
      ::WriteConsoleOutputW(output_, mirror_.data(), COORD{ScreenColumns, ScreenRows},
                            COORD{static_cast<SHORT>(left_ - 1), static_cast<SHORT>(top_ - 1)},
                            &region);
      dirty_ = false;
    }
    const COORD cursor{static_cast<SHORT>(origin_.X + column - 1),
                       static_cast<SHORT>(origin_.Y + row - 1)};
    ::SetConsoleCursorPosition(output_, cursor);
  }

 private:
  static std::size_t indexOf(int row, int column) {
    // Row 2, column 1 is index 80; row 25, column 80 is 1999, the last.
    return static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
  }
  SMALL_RECT areaOf(int top, int left, int bottom, int right) const {
    return SMALL_RECT{
        static_cast<SHORT>(origin_.X + left - 1), static_cast<SHORT>(origin_.Y + top - 1),
        static_cast<SHORT>(origin_.X + right - 1), static_cast<SHORT>(origin_.Y + bottom - 1)};
  }

  HANDLE output_;
  CONSOLE_SCREEN_BUFFER_INFO found_;
  COORD origin_;
  bool resized_ = false;
  int rows_ = ScreenRows;
  int columns_ = ScreenColumns;
  int windowRows_ = ScreenRows;
  int windowColumns_ = ScreenColumns;
  int bufferRows_ = ScreenRows;
  int bufferColumns_ = ScreenColumns;
  // What the run has put in the screen's cells, as the console takes them.
  std::array<CHAR_INFO, ScreenRows * ScreenColumns> mirror_{};
  // The rows and columns put since the last show.
  bool dirty_ = false;
  int top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;
};

}  // namespace

std::unique_ptr<CellConsole> makeWindowsCellConsole() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO found{};
  if (output == nullptr || output == INVALID_HANDLE_VALUE ||
      !::GetConsoleScreenBufferInfo(output, &found))
    return nullptr;
  return std::make_unique<WindowsCellConsole>(output, found);
}

bool consoleIsThisProcessAlone() {
  // Two slots are enough: with more processes the call returns the number needed, which is not 1,
  // and a failure returns 0, so both answer false.
  std::array<DWORD, 2> processes{};
  return ::GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1;
}

}  // namespace pitboard

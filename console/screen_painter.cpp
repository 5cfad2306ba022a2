/*
 * Keeps the terminal in step with the text screen by drawing only what changed. present compares
 * the visible cells with a copy of what was last drawn, gathers differing neighbours of a row into
 * runs for the writer, and updates the copy as it goes; the copy holds true only as long as
 * nothing else draws on the terminal.
 */
#include "console/screen_painter.hpp"

#include <algorithm>

namespace pitboard {

namespace {

std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
}

}  // namespace

ScreenPainter::ScreenPainter(std::unique_ptr<ScreenWriter> writer)
    : writer_(std::move(writer)),
      visibleRows_(std::clamp(writer_->visibleRows(), 1, ScreenRows)),
      visibleColumns_(std::clamp(writer_->visibleColumns(), 1, ScreenColumns)) {}

void ScreenPainter::eraseTerminal(const Cell& blank) {
  writer_->erase(blank);
  shown_.fill(blank);
}

void ScreenPainter::present(const TextScreen& screen, int cursorRow, int cursorColumn) {
  std::array<Cell, ScreenColumns> run;
  for (int row = 1; row <= visibleRows_; ++row) {
    int column = 1;
    while (column <= visibleColumns_) {
      // A cell not drawn yet is an empty optional, which differs from any Cell, so the first
      // present draws it even if blank.
      if (shown_[indexOf(row, column)] == screen.at(row, column)) {
        ++column;
        continue;
      }
      const int first = column;
      std::size_t length = 0;
      for (; column <= visibleColumns_ && shown_[indexOf(row, column)] != screen.at(row, column);
           ++column) {
        run[length++] = screen.at(row, column);
        shown_[indexOf(row, column)] = screen.at(row, column);
      }
      writer_->draw(row, first, std::span<const Cell>(run.data(), length));
    }
  }
  // Called even when no cell changed, since the cursor may have moved.
  writer_->show(visibleRow(cursorRow), visibleColumn(cursorColumn));
}

void ScreenPainter::finish(int cursorRow, int cursorColumn) {
  writer_->finish(visibleRow(cursorRow), visibleColumn(cursorColumn));
}

int ScreenPainter::visibleRow(int row) const { return std::min(row, visibleRows_); }

// The visible columns end at column 80 at the latest, which is where the
// cursor of a row filled to its end (column 81) is shown.
int ScreenPainter::visibleColumn(int column) const { return std::min(column, visibleColumns_); }

}  // namespace pitboard

/*
 * Keeps the console's cells in three arrays of equal size that share one index: shown_, pending_
 * and isPending_. A put only marks cells as pending, and show moves the marked ones into shown_
 * and clears the marks, while erase writes to shown_ directly. Misuse is added to faults as text
 * instead of stopping the run.
 */
#include "platform/fake/recording_cell_console.hpp"

#include <algorithm>
#include <string>

namespace pitboard {

RecordingCellConsole::RecordingCellConsole(int rows, int columns, std::uint8_t ownAttribute)
    : rows_(rows),
      columns_(columns),
      ownAttribute_(ownAttribute),
      // What a console holds before anything is drawn: not a blank, so that
      // a cell the painter wrongly takes for erased shows up.
      shown_(static_cast<std::size_t>(rows * columns), TextCell{'?', 0x4F}),
      pending_(shown_.size()),
      isPending_(shown_.size(), false) {}

void RecordingCellConsole::erase(int rows, int columns, TextCell blank) {
  ++erases;
  // Clipped to the console without a fault; cells already pending survive and appear at the next
  // show.
  for (int row = 1; row <= std::min(rows, rows_); ++row)
    for (int column = 1; column <= std::min(columns, columns_); ++column)
      shown_[index(row, column)] = blank;
}

void RecordingCellConsole::put(int row, int column, std::span<const TextCell> cells) {
  // Two cells from column 79 end at 80, the last that fits by default.
  const int last = column + static_cast<int>(cells.size()) - 1;
  if (row < 1 || row > rows_ || column < 1 || last > columns_) {
    faults.push_back("put outside: row " + std::to_string(row) + " columns " +
                     std::to_string(column) + "-" + std::to_string(last));
    // The whole run is dropped, not just the part outside.
    return;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t at = index(row, column + static_cast<int>(i));
    if (isPending_[at]) faults.push_back("cell put twice: row " + std::to_string(row));
    pending_[at] = cells[i];
    isPending_[at] = true;
    ++cellsPut;
  }
}

void RecordingCellConsole::show(int row, int column) {
  ++shows;
  for (std::size_t at = 0; at < shown_.size(); ++at) {
    if (isPending_[at]) shown_[at] = pending_[at];
    isPending_[at] = false;
  }
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    faults.push_back("cursor outside: " + std::to_string(row) + "," + std::to_string(column));
  cursorRow = row;
  cursorColumn = column;
}

}  // namespace pitboard

#pragma once
// A cell console kept in memory: what it shows, what was put and not yet
// shown, and how often each call came, so that tests see both the cells and
// how they were sent.

#include <string>
#include <vector>

#include "platform/terminal/cell_console.hpp"

namespace pitboard {

class RecordingCellConsole final : public CellConsole {
 public:
  explicit RecordingCellConsole(int rows = 25, int columns = 80, std::uint8_t ownAttribute = 0x07);

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  std::uint8_t ownAttribute() const override { return ownAttribute_; }
  void erase(int rows, int columns, TextCell blank) override;
  void put(int row, int column, std::span<const TextCell> cells) override;
  void show(int row, int column) override;

  // What the console shows.
  const TextCell& shown(int row, int column) const { return shown_[index(row, column)]; }
  int cursorRow = 0;  // 0 before the first show
  int cursorColumn = 0;

  int erases = 0;
  int shows = 0;
  int cellsPut = 0;  // since the start
  // Calls that reached outside the console, or put cells twice before one
  // show: a painter that does either is wrong.
  std::vector<std::string> faults;

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }

  int rows_;
  int columns_;
  std::uint8_t ownAttribute_;
  std::vector<TextCell> shown_;
  std::vector<TextCell> pending_;
  std::vector<bool> isPending_;
};

}  // namespace pitboard

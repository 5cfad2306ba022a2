#pragma once
// Shows the console's text screen: the painter remembers what it has put on
// the terminal and hands on only the cells that differ and the cursor, to a
// writer that speaks the terminal's language. A terminal of a POSIX system
// takes ECMA-48 control sequences; a Windows console takes its cells as they
// are. The screen sits in the terminal's top-left corner.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/text_screen.hpp"
#include "platform/terminal/cell_console.hpp"
#include "platform/terminal/console_output.hpp"
#include "platform/terminal/console_settings.hpp"

namespace pitboard {

class ScreenWriter {
 public:
  virtual ~ScreenWriter() = default;

  // How much of the screen, from its top-left corner, the terminal can show.
  virtual int visibleRows() const = 0;
  virtual int visibleColumns() const = 0;
  // The whole terminal, the screen's cells included, becomes `blank`.
  virtual void erase(const Cell& blank) = 0;
  // `cells` of `row` from `column` on, all inside the visible part.
  virtual void draw(int row, int column, std::span<const Cell> cells) = 0;
  // What was drawn since the last show appears, then the cursor stands at
  // `row`, `column` (inside the visible part), as one piece.
  virtual void show(int row, int column) = 0;
  // The terminal's own colours back for what comes after the run, the
  // cursor at `row`, `column`.
  virtual void finish(int row, int column) = 0;
};

// The ECMA-48 graphic rendition (SGR) of a cell's colours, as far as
// `colours` allow (blinking even with none).
std::string graphicRendition(const Cell& cell, ColourMode colours);
// The terminal's own graphic rendition.
inline constexpr std::string_view ResetRendition = "\x1b[0m";

// Control sequences and glyphs in the colours and character set that
// `settings` allow, written to `output`.
std::unique_ptr<ScreenWriter> makeTerminalWriter(ConsoleOutput& output,
                                                 const ConsoleSettings& settings);
// The cells themselves, in the PC's text attributes; with ColourMode::None
// in the console's own colours.
std::unique_ptr<ScreenWriter> makeCellWriter(CellConsole& console, ColourMode colours);

class ScreenPainter {
 public:
  explicit ScreenPainter(std::unique_ptr<ScreenWriter> writer);
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;

  // Erases the whole terminal in the colours of `blank`: the screen's cells
  // then hold `blank` without being drawn one by one. Seen at the next
  // present at the latest.
  void eraseTerminal(const Cell& blank);

  // Every visible cell of `screen` that differs from what the terminal
  // shows, in runs of neighbouring cells of a row, then the cursor, as one
  // piece. Cursor column 81 is shown in column 80.
  void present(const TextScreen& screen, int cursorRow, int cursorColumn);

  // Leaves the terminal as the shell expects it: its own colours, the
  // cursor where the screen's cursor is.
  void finish(int cursorRow, int cursorColumn);

 private:
  int visibleRow(int row) const;
  int visibleColumn(int column) const;

  std::unique_ptr<ScreenWriter> writer_;
  int visibleRows_;
  int visibleColumns_;
  // What the terminal shows in each cell of the screen; empty until the
  // painter has put something there.
  std::array<std::optional<Cell>, ScreenRows * ScreenColumns> shown_;
};

}  // namespace pitboard

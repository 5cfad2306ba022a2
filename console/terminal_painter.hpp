#pragma once
// Shows the console's text screen on a terminal with ECMA-48 control
// sequences. The screen sits in the terminal's top-left corner; the painter
// remembers what it has put on the terminal and sends only what differs.

#include <array>
#include <optional>
#include <string>

#include "console/text_screen.hpp"
#include "platform/console_output.hpp"
#include "platform/console_settings.hpp"

namespace pitboard {

class TerminalPainter {
 public:
  TerminalPainter(ConsoleOutput& output, const ConsoleSettings& settings);
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // Queues the erasure of the whole terminal in the colours of `blank`:
  // the terminal fills erased cells with the current background, so the
  // screen's cells then hold `blank` without being drawn one by one.
  void eraseTerminal(const Cell& blank);

  // Queues every visible cell of `screen` that differs from what the
  // terminal shows, then the cursor, and sends all that is queued in one
  // write. Cursor column 81 is shown in column 80.
  void present(const TextScreen& screen, int cursorRow, int cursorColumn);

  // Leaves the terminal as the shell expects it: attributes reset, the
  // cursor where the screen's cursor is. One write.
  void finish(int cursorRow, int cursorColumn);

 private:
  struct Position {
    int row;
    int column;
    bool operator==(const Position&) const = default;
  };

  void drawCell(int row, int column, const Cell& cell);
  void moveCursor(Position position);
  void useRendition(const Cell& cell);
  std::string renditionOf(const Cell& cell) const;
  Position visibleCursor(int row, int column) const;
  void send();

  ConsoleOutput& output_;
  ColourMode colours_;
  bool utf8_;
  int visibleRows_;
  int visibleColumns_;
  // What the terminal shows in each cell of the screen; empty until the
  // painter has put something there.
  std::array<std::optional<Cell>, ScreenRows * ScreenColumns> shown_;
  // The terminal's cursor and graphic rendition as last set; empty when
  // unknown, which forces them to be sent.
  std::optional<Position> cursor_;
  std::optional<std::string> rendition_;
  std::string pending_;
};

}  // namespace pitboard

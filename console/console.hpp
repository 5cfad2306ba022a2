#pragma once
// The PC text screen the run writes on: 25 rows of 80 cells, a cursor, a
// current colour pair. Rows 1 to 24 scroll; row 25 is reserved and line
// output never reaches it. The screen is shown on the terminal (or the
// Windows console) as it changes; when standard output takes plain text only, lines go there as
// bytes ended by CR LF instead and the screen stays blank.

#include <string>
#include <string_view>

#include "console/screen_painter.hpp"
#include "console/text_screen.hpp"
#include "platform/terminal/cell_console.hpp"
#include "platform/terminal/console_output.hpp"
#include "platform/terminal/console_settings.hpp"

namespace pitboard {

class Console {
 public:
  // Shows nothing yet: the terminal is left as found until the first
  // clearScreen, and whatever is written before it goes out as plain text.
  // The screen is drawn as cells on `cells` where standard output is a
  // console that keeps them, and as control sequences on `output` otherwise.
  Console(ConsoleOutput& output, const ConsoleSettings& settings, CellConsole* cells = nullptr);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Every cell blank in the current colours; cursor to row 1, column 1.
  void clearScreen();
  // 0 to 15, or 16 to 31 for the same colour blinking; anything else is
  // failure 5. Cells already written keep their colours.
  void setForeground(int colour);
  // The text at the cursor in the current colours. A text that does not fit
  // on a started row starts a fresh one; a full row wraps.
  void writeText(std::string_view text);
  // Cursor to column 1 of the next row, scrolling rows 1 to 24 on row 24.
  void endLine();
  void writeLine(std::string_view text);

  // The PC's teletype output, as the failure report and the key wait use
  // it: each character into the cell at the cursor with the colours that
  // cell already has; CR and LF move the cursor, and LF on row 25 scrolls
  // all 25 rows. When redirected, the bytes go out unchanged.
  void writeCharacters(std::string_view characters);

  // The terminal's bell, where standard output is a terminal; nothing where
  // it is redirected, so that no file or pipe gets the byte.
  void ringBell();

  // At the end of the run: the terminal's own colours back and its cursor
  // at the screen's cursor. The screen's contents stay.
  void finish();

  Cell cell(int row, int column) const { return screen_.at(row, column); }
  int cursorRow() const { return cursorRow_; }
  // 81 after a character filled column 80 of a row not yet ended.
  int cursorColumn() const { return cursorColumn_; }
  int foreground() const { return foreground_; }
  bool redirected() const { return settings_.redirected; }

 private:
  // Before its first clearing the console has not taken the terminal over
  // and knows nothing of what it shows, so output goes there as plain text
  // at the terminal's own cursor, as it does to a file.
  bool writesPlainText() const { return settings_.redirected || !drawing_; }
  Cell currentBlank() const {
    return Cell{' ', static_cast<std::uint8_t>(foreground_), background_};
  }

  void putText(std::string_view text);
  void advanceLine();
  void putTeletype(unsigned char character);
  void teletypeLineFeed();
  void appendPlainText(std::string_view text);
  void appendPlainRendition(std::string rendition);
  void sendPlainText();
  void show();

  ConsoleSettings settings_;
  ConsoleOutput& output_;
  ScreenPainter painter_;
  TextScreen screen_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  std::uint8_t background_ = 0;
  bool drawing_ = false;
  // Plain text: characters written since the last end of line, which stands
  // in for the cursor column when deciding whether a text fits.
  int plainColumn_ = 0;
  std::string plainPending_;
  // With plain colours: the rendition the plain text stands in now, empty
  // for the output's own.
  std::string plainRendition_;
};

}  // namespace pitboard

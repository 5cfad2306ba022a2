#include "console/console.hpp"

#include "runctl/run_failure.hpp"

namespace pitboard {

namespace {

constexpr int ScrollRegionBottom = 24;
constexpr int PendingWrapColumn = ScreenColumns + 1;

// The teletype carries no colour of its own, so a row it scrolls in cannot
// take the current foreground: that belongs to line output. It gets the
// PC's default attribute, light grey on black, the colours in which text
// written there afterwards (which keeps the cell's colours) stays readable
// and which the shell's own output uses after the run.
constexpr Cell TeletypeBlank{' ', 7, 0};

std::unique_ptr<ScreenWriter> writerFor(ConsoleOutput& output, const ConsoleSettings& settings,
                                        CellConsole* cells) {
  if (cells != nullptr) return makeCellWriter(*cells, settings.colours);
  return makeTerminalWriter(output, settings);
}

}  // namespace

Console::Console(ConsoleOutput& output, const ConsoleSettings& settings, CellConsole* cells)
    : settings_(settings), output_(output), painter_(writerFor(output, settings, cells)) {}

void Console::clearScreen() {
  screen_.fillRows(1, ScreenRows, currentBlank());
  cursorRow_ = 1;
  cursorColumn_ = 1;
  if (settings_.redirected) return;
  drawing_ = true;
  painter_.eraseTerminal(currentBlank());
  show();
}

void Console::setForeground(int colour) {
  if (colour < 0 || colour > 31) raiseFailure(failure::IllegalFunctionCall);
  foreground_ = colour;
}

void Console::writeText(std::string_view text) {
  putText(text);
  show();
}

void Console::endLine() {
  advanceLine();
  show();
}

void Console::writeLine(std::string_view text) {
  putText(text);
  advanceLine();
  show();
}

void Console::writeCharacters(std::string_view characters) {
  if (writesPlainText()) {
    // The teletype has no colour of its own.
    appendPlainRendition({});
    sendPlainText();
    output_.write(characters);
    return;
  }
  for (const char character : characters) putTeletype(static_cast<unsigned char>(character));
  show();
}

void Console::ringBell() {
  if (settings_.redirected) return;
  output_.write("\a");
}

void Console::finish() {
  if (writesPlainText()) {
    appendPlainRendition({});
    sendPlainText();
    return;
  }
  painter_.finish(cursorRow_, cursorColumn_);
}

void Console::putText(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (writesPlainText()) {
    if (plainColumn_ > 0 && length > ScreenColumns - plainColumn_) advanceLine();
    if (settings_.plainColours && !text.empty())
      appendPlainRendition(graphicRendition(currentBlank(), settings_.colours));
    appendPlainText(text);
    return;
  }
  if (cursorColumn_ > 1 && length > PendingWrapColumn - cursorColumn_) advanceLine();
  // Only the teletype can leave the cursor on the reserved row; line output
  // takes a fresh row of the scroll region rather than write into it.
  if (cursorRow_ > ScrollRegionBottom && length > 0) advanceLine();
  for (const char character : text) {
    if (cursorColumn_ == PendingWrapColumn) advanceLine();
    screen_.at(cursorRow_, cursorColumn_) = Cell{
        static_cast<unsigned char>(character), static_cast<std::uint8_t>(foreground_), background_};
    ++cursorColumn_;
  }
}

void Console::advanceLine() {
  if (writesPlainText()) {
    // Each line ends in the output's own colours, so that a line taken
    // alone (grep, head) leaves none behind.
    appendPlainRendition({});
    appendPlainText("\r\n");
    plainColumn_ = 0;
    return;
  }
  cursorColumn_ = 1;
  if (cursorRow_ >= ScrollRegionBottom) {
    screen_.scrollUp(1, ScrollRegionBottom, currentBlank());
    cursorRow_ = ScrollRegionBottom;
  } else {
    ++cursorRow_;
  }
}

void Console::putTeletype(unsigned char character) {
  if (character == '\r') {
    cursorColumn_ = 1;
    return;
  }
  // A line feed is a move straight down: the column, the pending wrap
  // included, stays.
  if (character == '\n') {
    teletypeLineFeed();
    return;
  }
  if (cursorColumn_ == PendingWrapColumn) {
    cursorColumn_ = 1;
    teletypeLineFeed();
  }
  screen_.at(cursorRow_, cursorColumn_).character = character;
  ++cursorColumn_;
}

// The PC's teletype knows nothing of the reserved row: it scrolls the whole
// screen.
void Console::teletypeLineFeed() {
  if (cursorRow_ == ScreenRows)
    screen_.scrollUp(1, ScreenRows, TeletypeBlank);
  else
    ++cursorRow_;
}

void Console::appendPlainText(std::string_view text) {
  plainPending_ += text;
  plainColumn_ += static_cast<int>(text.size());
}

// The rendition stands apart from the text: it takes no column.
void Console::appendPlainRendition(std::string rendition) {
  if (rendition == plainRendition_) return;
  plainPending_ += rendition.empty() ? std::string(ResetRendition) : rendition;
  plainRendition_ = std::move(rendition);
}

void Console::sendPlainText() {
  if (plainPending_.empty()) return;
  output_.write(plainPending_);
  plainPending_.clear();
}

void Console::show() {
  if (writesPlainText())
    sendPlainText();
  else
    painter_.present(screen_, cursorRow_, cursorColumn_);
}

}  // namespace pitboard

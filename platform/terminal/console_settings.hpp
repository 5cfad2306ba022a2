#pragma once
// What the console may assume about standard output, decided once at the
// start of the run from what the process finds there.

#include <cstdint>
#include <string>

namespace pitboard {

enum class ColourMode : std::uint8_t {
  None,        // NO_COLOR asked for none: only the blink attribute is sent
  Palette16,   // the terminal's own 16 colours, 8 to 15 its bright set
  TrueColour,  // the exact RGB values of the PC text palette
};

struct ConsoleSettings {
  // Standard output takes plain text only: a file, a pipe, a device, or a
  // terminal that knows no control sequences. Lines then go out as bytes
  // ended by CR LF, with no colour and no cursor control.
  bool redirected = true;
  // Redirected, yet asked for colours (--color=always): the plain lines
  // carry them as graphic renditions (SGR), as `ls` and `grep` do.
  bool plainColours = false;
  ColourMode colours = ColourMode::Palette16;
  // Characters are shown as UTF-8 glyphs (a UTF-8 locale, a Windows console,
  // Windows' text in a file or pipe); otherwise only printable ASCII is sent
  // as is.
  bool utf8 = false;
  // The terminal's size; the console never draws outside it.
  int terminalColumns = 80;
  int terminalRows = 25;
};

// The raw facts, kept apart from their meaning so that tests can give their
// own. An environment variable that is unset is an empty text here.
struct StandardOutputFacts {
  bool isTerminal = false;
  std::string term;
  std::string colorTerm;
  std::string noColor;
  std::string lcAll;
  std::string lcCtype;
  std::string lang;
  int columns = 0;  // 0 when the size is unknown
  int rows = 0;
  // A Windows console: text written through its wide-character output shows
  // every character, whatever its code page.
  bool wideConsole = false;
  // Windows: text that goes to no console is written as UTF-8, whatever the
  // code pages (writeTextLines), as the board's JSON and CSV are.
  bool textInUtf8 = false;
};

// What the command line asked of colours (--color=auto|always|never).
enum class ColourChoice : std::uint8_t {
  Auto,    // as the terminal and NO_COLOR say
  Always,  // colours on the terminal even where NO_COLOR asks for none
  Never,   // no colours on the terminal, as with NO_COLOR
};

// Output that is not a terminal is plain text: the lines of the screen,
// ended by CR LF, as the program has always written; with
// ColourChoice::Always in colours too.
ConsoleSettings decideConsoleSettings(const StandardOutputFacts& facts,
                                      ColourChoice choice = ColourChoice::Auto);

// An environment variable as StandardOutputFacts hold it: empty when unset.
std::string environmentText(const char* name);

}  // namespace pitboard

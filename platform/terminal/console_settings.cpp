#include "platform/terminal/console_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace pitboard {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto it =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

// The locale that governs character encoding is the first of LC_ALL,
// LC_CTYPE and LANG that is set, as the C library itself decides it.
bool localeIsUtf8(const StandardOutputFacts& facts) {
  const std::string& locale = !facts.lcAll.empty()     ? facts.lcAll
                              : !facts.lcCtype.empty() ? facts.lcCtype
                                                       : facts.lang;
  return containsIgnoringCase(locale, "UTF-8") || containsIgnoringCase(locale, "utf8");
}

ColourMode colourMode(const StandardOutputFacts& facts, ColourChoice choice) {
  if (choice == ColourChoice::Never) return ColourMode::None;
  if (!facts.noColor.empty() && choice != ColourChoice::Always) return ColourMode::None;
  if (facts.colorTerm == "truecolor" || facts.colorTerm == "24bit") return ColourMode::TrueColour;
  return ColourMode::Palette16;
}

}  // namespace

ConsoleSettings decideConsoleSettings(const StandardOutputFacts& facts, ColourChoice choice) {
  ConsoleSettings settings;
  // A terminal without a TERM, or a "dumb" one, cannot be trusted with
  // control sequences; it gets what a file would get.
  settings.redirected = !facts.isTerminal || facts.term.empty() || facts.term == "dumb";
  settings.colours = colourMode(facts, choice);
  settings.plainColours = settings.redirected && choice == ColourChoice::Always;
  settings.utf8 = facts.wideConsole || facts.textInUtf8 || localeIsUtf8(facts);
  settings.terminalColumns = facts.columns > 0 ? facts.columns : 80;
  settings.terminalRows = facts.rows > 0 ? facts.rows : 25;
  return settings;
}

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace pitboard

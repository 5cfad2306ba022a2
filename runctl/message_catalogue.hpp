#pragma once
// Every text the run control writes.

#include <optional>
#include <string_view>

namespace pitboard {

class MessageCatalogue {
 public:
  // The text of a failure number, or none for a number without a text.
  static std::optional<std::string_view> failureText(int number);
  // The text for a number that has none of its own.
  static constexpr std::string_view Unprintable = "Unprintable error";
  // The text a failure is shown with: its own, or Unprintable.
  static std::string_view shownText(int number) {
    return failureText(number).value_or(Unprintable);
  }
};

namespace message {
inline constexpr std::string_view In = " in ";
inline constexpr std::string_view Line = "line ";
inline constexpr std::string_view Of = " of ";
inline constexpr std::string_view Module = "module ";
inline constexpr std::string_view AtAddress = " at address ";
inline constexpr std::string_view NoLineNumber = "No line number in ";
inline constexpr std::string_view ModuleName = "PITBOARD";
inline constexpr std::string_view HitAnyKey = "Hit any key to return to system";
inline constexpr std::string_view KeyClosesWindow = "Press any key to close this window";
inline constexpr std::string_view Break = "*Break*";
inline constexpr std::string_view StartOutOfMemory = "Out of memory";
}  // namespace message

}  // namespace pitboard

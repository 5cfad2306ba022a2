/*
 * Looks up the fixed text of a failure number by a plain scan of one constant table; the views
 * returned point at string literals, so they stay valid for the whole run.
 */
#include "runctl/message_catalogue.hpp"

#include <array>
#include <utility>

namespace pitboard {

namespace {

// The size must match the rows: with too few, a blank pair would give number 0 an empty text.
constexpr std::array<std::pair<int, std::string_view>, 22> FailureTexts = {{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {53, "File not found"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
}};

}  // namespace

std::optional<std::string_view> MessageCatalogue::failureText(int number) {
  for (const auto& [known, text] : FailureTexts)
    if (known == number) return text;
  // No text is an ordinary answer, which shownText replaces with Unprintable.
  return std::nullopt;
}

}  // namespace pitboard

/*
 * Compares names and derives side-file names by plain character work, without touching the disk.
 */
#include "platform/files/file_names.hpp"

#include <algorithm>

namespace pitboard {

namespace {
template <class Char>
std::basic_string<Char> withTheSideExtension(std::basic_string_view<Char> name) {
  // With no dot, rfind gives npos and the whole name stays: "records" and "records.txt" both give
  // "records.$$$".
  std::basic_string<Char> side(name.substr(0, name.rfind(Char{'.'})));
  for (const char c : std::string_view(".$$$")) side += static_cast<Char>(c);
  return side;
}

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes go first, since this std::equal would read past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldCase(x) == foldCase(y);
         });
}

std::string sideFileName(std::string_view name) { return withTheSideExtension(name); }

std::wstring sideFileName(std::wstring_view name) { return withTheSideExtension(name); }

}  // namespace pitboard

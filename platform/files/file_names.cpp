/*
 * Compares names by folding a to z onto capitals, independent of locale, and derives side file
 * names.
 */
#include "platform/files/file_names.hpp"

#include <algorithm>

namespace pitboard {

namespace {
char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldCase(x) == foldCase(y);
         });
}

std::string sideFileName(std::string_view name) {
  // Cuts at the last dot: "a.b.txt" gives "a.b.$$$". Without a dot, rfind returns npos and the
  // whole name stays.
  std::string side(name.substr(0, name.rfind('.')));
  side += ".$$$";
  return side;
}

}  // namespace pitboard

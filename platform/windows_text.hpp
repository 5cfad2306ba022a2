#pragma once
// Text between the program's one encoding, UTF-8, and the wide characters
// (UTF-16) of Windows' calls: names on the disk, the command line, the
// console's output.

#include <string>
#include <string_view>

namespace pitboard {

// Bytes that are no UTF-8 become U+FFFD, as Windows' own conversion makes
// them.
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

}  // namespace pitboard

#pragma once
// The rules for names that every realisation of the file system shares.

#include <string>
#include <string_view>

namespace pitboard {

// Which kind of name an operation was looking up when the system said that
// it is not there: a missing file and a missing folder are failures apart.
enum class NameKind { File, Folder };

// Equal but for the case of the letters A to Z (the names of a DOS disk).
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The side file that gathers a record file's new contents: its name with the
// extension replaced by "$$$", which fits the 8.3 names of a DOS disk.
// The same for a name in wide characters (Windows').
std::string sideFileName(std::string_view name);
std::wstring sideFileName(std::wstring_view name);

}  // namespace pitboard

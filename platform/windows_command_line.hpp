#pragma once
// A Windows program's command line split into its arguments. Windows hands a
// program one line of text, and the program splits it: the rules below are
// those of CommandLineToArgvW and of the C runtime, kept here as text so
// that one slip of the shells can be mended.

#include <string>
#include <string_view>
#include <vector>

namespace pitboard {

// The arguments after the program's name in `commandLine` (UTF-8), as
// Windows splits it: outside quotation marks, blanks and tabs part the
// arguments; 2n backslashes before a quotation mark stand for n, and the mark
// opens or closes a quoted part (two marks inside one stand for one); 2n + 1
// stand for n and a quotation mark of the argument's own; other backslashes
// stand as they are.
//
// But for one slip: a folder that ends in a backslash before its closing
// quotation mark ("C:\Games\Racing Sim\", as cmd's and Windows PowerShell
// 5.1's Tab completion write it), which those rules read as a quotation mark
// of the folder's own, so that the folder's name would end in one and take
// in the words after it. No name on a Windows disk and no option of the
// program holds a quotation mark: where the rules would leave one in an
// argument, the line is split again with the backslashes before a quoted
// part's last quotation mark (one followed by a blank, a tab or the end)
// taken as they stand, and that mark closing the part.
std::vector<std::string> argumentsOfCommandLine(std::string_view commandLine);

}  // namespace pitboard

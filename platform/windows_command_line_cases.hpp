#pragma once
// Command lines that Windows' own rules split, with no slip to mend: the
// split that argumentsOfCommandLine gives on every system, and that Windows'
// CommandLineToArgvW gives too (checked where the tests run on Windows).

#include <string>
#include <vector>

namespace pitboard::command_line_cases {

struct Split {
  const char* line;
  std::vector<std::string> arguments;
};

inline const std::vector<Split> WindowsRules = {
    {R"(pitboard)", {}},
    {R"(pitboard   )", {}},
    {R"(pitboard C:\Games\Racing)", {R"(C:\Games\Racing)"}},
    {R"(pitboard C:\Games\Racing\ --list)", {R"(C:\Games\Racing\)", "--list"}},
    {R"(pitboard "C:\Games\Racing Sim")", {R"(C:\Games\Racing Sim)"}},
    {"pitboard\t--list\t\"C:\\Racing Sim\"  --csv", {"--list", R"(C:\Racing Sim)", "--csv"}},
    // An even run of backslashes before the closing mark: half of them.
    {R"(pitboard "C:\Games\Racing Sim\\")", {R"(C:\Games\Racing Sim\)"}},
    {R"(pitboard "\\server\share\\" --list)", {R"(\\server\share\)", "--list"}},
    {R"(pitboard \\server\share)", {R"(\\server\share)"}},
    // Quoted parts within an argument, and an empty argument.
    {R"(pitboard C:\Games\Racing" "Sim\tracks)", {R"(C:\Games\Racing Sim\tracks)"}},
    {R"(pitboard "" --list)", {"", "--list"}},
    {R"("C:\Program Files\pitboard\pitboard.exe" --list "D:\Spiele Ü")",
     {"--list", R"(D:\Spiele Ü)"}},
    {R"(C:\Tools\pitboard.exe --help)", {"--help"}},
};

}  // namespace pitboard::command_line_cases

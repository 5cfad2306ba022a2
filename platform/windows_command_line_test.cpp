#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

#include "platform/windows_command_line_cases.hpp"

namespace pitboard {
namespace {

TEST(WindowsCommandLine, SplitsAsWindowsDoesWhereThereIsNoSlip) {
  for (const auto& c : command_line_cases::WindowsRules)
    EXPECT_EQ(argumentsOfCommandLine(c.line), c.arguments) << c.line;
}

TEST(WindowsCommandLine, FolderEndingInABackslashBeforeItsClosingMarkIsThatFolder) {
  const command_line_cases::Split cases[] = {
      // cmd, a .bat file and Windows PowerShell 5.1 pass it so.
      {R"(pitboard "C:\Games\Racing Sim\")", {R"(C:\Games\Racing Sim\)"}},
      // The words after it stay arguments of their own.
      {R"(pitboard "C:\Games\Racing Sim\" --list --csv)",
       {R"(C:\Games\Racing Sim\)", "--list", "--csv"}},
      {"pitboard \"C:\\Games\\Racing Sim\\\"\t--no-wait", {R"(C:\Games\Racing Sim\)", "--no-wait"}},
      {R"(pitboard --list "C:\Games\Racing Sim\" "D:\League\")",
       {"--list", R"(C:\Games\Racing Sim\)", R"(D:\League\)"}},
      {R"("C:\Program Files\pitboard\pitboard.exe" "D:\Spiele Ü\")", {R"(D:\Spiele Ü\)"}},
      // Each backslash before the mark is the folder's own.
      {R"(pitboard "\\server\share\\\")", {R"(\\server\share\\\)"}},
      // Beside it, the other rules still hold.
      {R"(pitboard "C:\Racing Sim\" "C:\League Sim\\" C:\x)",
       {R"(C:\Racing Sim\)", R"(C:\League Sim\)", R"(C:\x)"}},
      // A mark of the argument's own before a blank is taken for the slip
      // too: no folder's name holds one.
      {R"(pitboard "Racing \"Sim\" 2")", {R"(Racing "Sim\)", "2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(argumentsOfCommandLine(c.line), c.arguments) << c.line;
}

TEST(WindowsCommandLine, QuotationMarkOfAnArgumentsOwnStaysWhereNothingEndsAfterIt) {
  // Within an argument an escaped mark is no slip: nothing to mend, and the
  // argument keeps it (and fails as the name or option it is not).
  const command_line_cases::Split cases[] = {
      {R"(pitboard "Racing \"Sim\"2")", {R"(Racing "Sim"2)"}},
      {R"(pitboard a\"b)", {R"(a"b)"}},
      {R"(pitboard "a""b")", {R"(a"b)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(argumentsOfCommandLine(c.line), c.arguments) << c.line;
}

}  // namespace
}  // namespace pitboard

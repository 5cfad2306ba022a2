// The command line's split against Windows' own, CommandLineToArgvW: where
// there is no slip to mend they must agree.

#include "platform/windows_api.hpp"
// (kept apart so that the sorted includes keep this order)
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/windows_command_line.hpp"
#include "platform/windows_command_line_cases.hpp"
#include "platform/windows_text.hpp"

namespace pitboard {
namespace {

std::vector<std::string> windowsOwnSplit(const std::string& line) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(wideText(line).c_str(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i) arguments.push_back(utf8Text(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

TEST(WindowsCommandLine, AgreesWithCommandLineToArgvW) {
  for (const auto& c : command_line_cases::WindowsRules) {
    EXPECT_EQ(windowsOwnSplit(c.line), c.arguments) << c.line;
    EXPECT_EQ(argumentsOfCommandLine(c.line), windowsOwnSplit(c.line)) << c.line;
  }
}

TEST(WindowsCommandLine, WindowsOwnSplitLeavesTheSlipsQuotationMark) {
  // What the mended split is for.
  EXPECT_EQ(windowsOwnSplit(R"(pitboard "C:\Games\Racing Sim\" --list)"),
            std::vector<std::string>{R"(C:\Games\Racing Sim" --list)"});
}

}  // namespace
}  // namespace pitboard

#include "platform/windows_command_line.hpp"

#include <algorithm>
#include <cstddef>

namespace pitboard {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Past the program's name, which is split more simply: a quoted name ends at
// the next quotation mark, whatever stands before it, and an unquoted one at
// the first blank.
std::size_t afterProgramName(std::string_view line) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t closing = line.find('"', 1);
    at = closing == std::string_view::npos ? line.size() : closing + 1;
  }
  while (at < line.size() && !isBlank(line[at])) ++at;
  return at;
}

// The arguments after the program's name; `mended`: backslashes before the
// quotation mark that ends a quoted argument stand as they are.
std::vector<std::string> split(std::string_view line, bool mended) {
  std::vector<std::string> arguments;
  std::size_t at = afterProgramName(line);
  while (true) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
      if (at >= line.size() || line[at] != '"') {
        argument.append(backslashes, '\\');
        if (at < line.size() && backslashes == 0) argument += line[at++];
        continue;
      }
      // A quotation mark, after `backslashes` of them.
      const bool endsTheArgument = at + 1 >= line.size() || isBlank(line[at + 1]);
      if (mended && quoted && backslashes % 2 == 1 && endsTheArgument) {
        argument.append(backslashes, '\\');
        quoted = false;
      } else if (backslashes % 2 == 1) {
        argument.append(backslashes / 2, '\\');
        argument += '"';
      } else {
        argument.append(backslashes / 2, '\\');
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument += '"';
          ++at;
        } else {
          quoted = !quoted;
        }
      }
      ++at;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

std::vector<std::string> argumentsOfCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments = split(commandLine, false);
  const bool strayMark = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a.find('"') != std::string::npos;
  });
  return strayMark ? split(commandLine, true) : arguments;
}

}  // namespace pitboard

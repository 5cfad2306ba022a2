#pragma once
// Console output kept in memory, one entry per write, so that tests can see
// both the bytes and how they were grouped.

#include <string>
#include <vector>

#include "platform/terminal/console_output.hpp"

namespace pitboard {

class RecordingConsoleOutput final : public ConsoleOutput {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  void keepRepair(std::string_view bytes) override { repair = bytes; }

  // Every byte written so far, in order.
  std::string all() const;

  std::vector<std::string> writes;
  // The repair kept last.
  std::string repair;
};

}  // namespace pitboard

/*
 * Joins the recorded writes, in order, into one string of bytes.
 */
#include "platform/fake/recording_console_output.hpp"

namespace pitboard {

std::string RecordingConsoleOutput::all() const {
  std::string bytes;
  for (const std::string& piece : writes) bytes += piece;
  return bytes;
}

}  // namespace pitboard

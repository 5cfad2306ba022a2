#include <memory>

#include "platform/posix_console_output.hpp"
#include "platform/posix_file_system.hpp"
#include "platform/posix_keyboard.hpp"
#include "platform/system_platform.hpp"

namespace pitboard {

SystemPlatform makeSystemPlatform() {
  SystemPlatform platform;
  platform.output = std::make_unique<PosixConsoleOutput>();
  platform.outputFacts = examineStandardOutput();
  platform.files = makePosixFileSystem();
  platform.keyboard = std::make_unique<PosixKeyboard>();
  return platform;
}

}  // namespace pitboard

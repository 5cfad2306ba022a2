#include <memory>

#include "platform/system_platform.hpp"
#include "platform/windows_console_output.hpp"
#include "platform/windows_file_system.hpp"
#include "platform/windows_keyboard.hpp"

namespace pitboard {

SystemPlatform makeSystemPlatform() {
  SystemPlatform platform;
  // The console is switched to control sequences and UTF-8 first, so that
  // examining it finds what the run will have.
  platform.output = std::make_unique<WindowsConsoleOutput>();
  platform.outputFacts = examineStandardOutput();
  platform.files = makeWindowsFileSystem();
  platform.keyboard = std::make_unique<WindowsKeyboard>();
  return platform;
}

}  // namespace pitboard

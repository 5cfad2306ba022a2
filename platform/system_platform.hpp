#pragma once
// The realisations of platform/ for the system the program is built for. Each
// system has one source that makes them (posix_system_platform.cpp,
// windows_system_platform.cpp), chosen whole in platform/CMakeLists.txt. The
// stop signals and the sound device have one source per system as well.

#include <memory>

#include "platform/console_output.hpp"
#include "platform/console_settings.hpp"
#include "platform/file_system.hpp"
#include "platform/keyboard.hpp"

namespace pitboard {

struct SystemPlatform {
  // Standard output, made ready for the run; destroying it puts standard
  // output back as it was found.
  std::unique_ptr<ConsoleOutput> output;
  // What standard output is, as found once `output` was made ready.
  StandardOutputFacts outputFacts;
  // Starts in the process's current folder.
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Keyboard> keyboard;
};

SystemPlatform makeSystemPlatform();

}  // namespace pitboard

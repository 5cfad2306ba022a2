#pragma once
// The realisations of platform/ for the system the program is built for. Each
// system has one source that makes them (posix_system_platform.cpp,
// windows_system_platform.cpp), chosen whole in platform/CMakeLists.txt. The
// stop signals and the sound device have one source per system as well.

#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/files/installation_folder.hpp"
#include "platform/terminal/cell_console.hpp"
#include "platform/terminal/console_output.hpp"
#include "platform/terminal/console_settings.hpp"
#include "platform/terminal/keyboard.hpp"

namespace pitboard {

struct SystemPlatform {
  // Standard output, made ready for the run; destroying it puts standard
  // output back as it was found.
  std::unique_ptr<ConsoleOutput> output;
  // What standard output is, as found once `output` was made ready.
  StandardOutputFacts outputFacts;
  // Standard output as a console that keeps cells, where it is one (a
  // Windows console); empty otherwise. Destroying it puts the console back.
  std::unique_ptr<CellConsole> cells;
  // The console's window is the program's own and closes when it ends, so
  // nothing on it could be read afterwards.
  bool windowClosesAtEnd = false;
  // Starts in the installation folder it was made for.
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Keyboard> keyboard;
};

SystemPlatform makeSystemPlatform(const InstallationFolder& installation);

// The window that standard output is shown in is the program's own and closes
// when it ends (SystemPlatform::windowClosesAtEnd): a Windows console made
// for the program alone, as a double-click, a file or folder dropped on it
// or a shortcut starts it. Never on a POSIX system, whose terminals stay.
bool consoleWindowClosesAtEnd();

// The keyboard alone, for a key wait outside a run.
std::unique_ptr<Keyboard> makeKeyboard();

// The file system alone, for a run that only reads (the records board).
std::unique_ptr<FileSystem> makeFileSystem(const InstallationFolder& installation);

// The program's arguments after its name, as texts: on Windows taken from the
// wide command line and given in UTF-8, so that any folder name survives,
// split as Windows splits it but for a folder's closing backslash
// (windows_command_line.hpp).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The separator of the system's own paths, with which the messages after a
// failure join the installation folder and the names below it.
char pathSeparator();

}  // namespace pitboard

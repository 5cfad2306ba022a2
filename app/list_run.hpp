#pragma once
// The run of pitboard --list: the records board of every installation
// named, read without changing anything, on standard output as the command
// line asks for it, and the plain messages for what could not be read on
// standard error.

#include <vector>

#include "app/command_line.hpp"
#include "app/failure_diagnosis.hpp"
#include "platform/files/installation_folder.hpp"

namespace pitboard {

// The whole run over the installations named (the current folder, where
// none is), as the command line asks; its exit status. A folder named alone
// must have been found fit to start in already, as an update's is; of
// several, one that cannot be opened is named on the board. A stop while the
// boards are read ends the process by its signal, with nothing written.
int listRecords(const std::vector<InstallationFolder>& installations, const CommandLine& command,
                const MessageStyle& style);

}  // namespace pitboard

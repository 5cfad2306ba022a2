#pragma once
// The installation folder named on the command line, looked up on the disk
// once a run: the check that the run can start there, the message when it
// cannot and the file system the run works through all take the path found
// then, so that all of them mean one folder.

#include <string>

#include "platform/files/file_system.hpp"

namespace pitboard {

struct InstallationFolder {
  // As the user typed it (UTF-8 on Windows), for the messages; empty for
  // the current folder.
  std::string typed;
  // The path the system's calls are given, relative to the process's
  // current folder or absolute; "." for the current folder.
  std::string onDisk;
  // The folder's whole path from the root, so that a message names the
  // folder searched even where it was typed relative, or not at all; empty
  // where the system could not tell.
  std::string whole;
};

// `typed` as the disk spells it. A folder copied from a DOS disk may be
// typed in other letters than it has: on POSIX, where the path does not name
// a folder as typed, each of its names that is not there is looked up
// without regard to case (the path found then ends in a separator); as
// typed where that finds nothing either. Windows' own lookups ignore case,
// so there it stays as typed.
InstallationFolder findInstallationFolder(const std::string& typed);

// Whether the folder is one the run can start in: None, NoSuchPath (not
// there, or not a folder) or AccessDenied (no right to read it).
FileError examineFolder(const InstallationFolder& folder);

// Whether the name is there but is no folder (a file).
bool isThereButNoFolder(const InstallationFolder& folder);

}  // namespace pitboard

/*
 * Probes for a folder by changing into it, then undoes the change.
 */
#include "updater/track_folders.hpp"

#include "runctl/file_failures.hpp"

namespace pitboard {

bool tracksFolderMissing(FileSystem& files) {
  // Any error counts as missing, whatever its cause.
  if (files.changeFolder("tracks") != FileError::None) return true;
  if (const FileError back = files.changeFolder(".."); back != FileError::None)
    raiseFileFailure(back, FileStep::ChangeFolder);
  return false;
}

}  // namespace pitboard

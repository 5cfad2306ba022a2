#pragma once
// A file the POSIX realisation has open: read through one descriptor, and,
// opened for update, locked and replaced through it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files/file_system.hpp"
#include "platform/files/posix_replacement.hpp"

namespace pitboard::posix {

struct OpenFile {
  // The file, its folder (the current one, or where a symbolic link led)
  // and its name there, and all that was read of it.
  posix_replacement::OldFile old;
  int linkFolder = -1;  // the folder a symbolic link led to, held here
  bool update = false;  // opened for update
  // Why it may not be written, where it could only be read (an errno).
  int writeRefused = 0;
  bool rewrite = false;  // new contents under way in the side file
  // A new file for old.name in old.folder, where no old file is held: it
  // replaces whatever stands there.
  bool newFile = false;
  posix_replacement::SideFile side;
};

FileError readFrom(OpenFile& file, std::span<std::uint8_t> buffer, std::size_t& delivered);
bool mayNeverEnd(const OpenFile& file);
FileError passHole(OpenFile& file, std::uint64_t& passed);
// Changed in the last two seconds, by its change time.
bool changedLately(const OpenFile& file);
// Whether its change came so lately before `now` that a change in the same
// tick of the file system's clock would leave its times as they were.
bool changedWithinAClockTick(const struct stat& info);
// Closes a file opened for reading, or for update and not rewritten.
FileError closeFile(OpenFile& file);
// The file's descriptors closed, a side file of its own removed.
void discard(OpenFile& file);

}  // namespace pitboard::posix

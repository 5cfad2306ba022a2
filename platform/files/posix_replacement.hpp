#pragma once
// The replacement of a record file on a POSIX system where other programs
// use it too: the simulation (in DOSBox, which opens and writes the file
// for each DOS file operation), editors and readers, other runs of this
// program. Another program's save is never lost: what it wrote last to the
// file is what stands after the replacement, its save or the update of its
// save. Each step returns 0 or the error (an errno value, or one of
// posix_file_errors's own); none writes to the file being replaced.
//
// The steps:
// 1. At the open for update (lockAgainstOthers): the file is opened for
//    reading only, so that it breaks no other program's lease, and locked
//    without waiting: an exclusive flock, which another run of this
//    program meets and stops at (before it touches anything), and an fcntl
//    read lock, which a program holding an fcntl write lock refuses. Readers
//    hold neither, and never fail a run. All that is read is kept.
// 2. startSide: the new contents go to a side file, records.$$$, created
//    anew beside the file (a stale one, which no live run holds locked, is
//    cleared first), with the file's owner, group, mode and extended
//    attributes, and locked with a flock of its own.
// 3. replace, once the new contents are written:
//    a. The side file is flushed to the disk and its writing descriptor
//       closed; from then on it is held through one open for reading only
//       (its flock, and later its lease), never two at once.
//    b. Job-control stops (Ctrl+Z) are held from here to the end, so that
//       no lease stays held by a stopped process.
//    c. A read lease is taken on both files where the system has leases
//       and the runner may take them (Linux; the file's owner or root).
//       While one is held, any program's open for writing shows as its
//       break and waits until the lease is given back. A program that has
//       the file open for writing now is waited for a moment, then the
//       update stops with BeingWritten: nothing is replaced.
//    d. The check: the name still stands for the file read, whose size,
//       modification time, change time (which no program can set back) and
//       bytes are as they were read, and the lease is unbroken. Otherwise
//       another program saved it: SavedMeanwhile, nothing is replaced.
//    e. The two names are swapped in one step (renameat2 RENAME_EXCHANGE;
//       renamex_np RENAME_SWAP), so that the file read stays on disk, under
//       the side file's name, until the last check. Where names cannot be
//       swapped, the side file is renamed over the file, and the check of
//       d is the last.
//    f. A moment for opens under way: a program that found the file by
//       its name just before the swap reaches the file read, and shows as
//       the break of its lease. Then the last check: the file read is
//       unwritten (its lease unbroken; where there is no lease, its size,
//       modification time and bytes as they were).
//    g. Unwritten: it is removed, and the new file stands. Written: a save
//       went into it, and the names are swapped back, so that the save
//       stands (SavedMeanwhile); the new file goes. A program that opened
//       the new file meanwhile saves into it, after the update: its save
//       stands too.
//    h. The leases are given back and the held stop, if any, taken.
// Without leases (not the file's owner, a file system without them, macOS)
// writers are not held up, and a save written in the microseconds between
// the last check and the swap is the one the checks cannot see.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pitboard::posix_replacement {

// The file to be replaced, as it was opened and read.
struct OldFile {
  int fd = -1;          // open for reading only: read, locked, leased
  int folder = -1;      // the folder of both files
  std::string name;     // its name there, as the folder lists it
  struct stat info {};  // at the open
  // All that was read of it, for the comparison at the replacement; a file
  // read further than MostBytesKept is compared by its status alone.
  std::string bytesRead;
  bool readPastKept = false;
  // Changed so lately, when opened, that a change in the same tick of the
  // file system's clock would leave its times as they were: read further
  // than what is kept, it counts as changed.
  bool recent = false;

  void keepRead(const std::uint8_t* bytes, std::size_t count);
};

// The most of a file kept for that comparison: far beyond any record file.
inline constexpr std::size_t MostBytesKept = std::size_t{1} << 24;

// The side file that gathers the new contents.
struct SideFile {
  std::string name;
  int writer = -1;  // where the new contents are written, until the flush
  int holder = -1;  // open for reading after it: its flock, and its lease
  struct stat written {};
};

// Step 1: the locks, taken without waiting: EWOULDBLOCK when another holds
// one that keeps this one out. File systems that keep no locks (ENOLCK,
// EOPNOTSUPP...) give 0: there is nothing to respect there.
[[nodiscard]] int lockAgainstOthers(int fd);

// Step 2: the side file, created in `folder` with the attributes of `old`:
// the old file's own folder for its rewrite, the current folder for a new
// file that takes the old file's attributes (a backup). EWOULDBLOCK while a
// live run holds one; `side` is left empty on failure (a side file of
// another's is never removed).
[[nodiscard]] int startSide(int folder, const OldFile& old, SideFile& side);

// Step 3: the side file in the old file's place; `replaced` tells whether
// it is. On failure the side file is removed (`side` then empty), unless it
// holds a save that could not be put back: then it stays, under its name.
[[nodiscard]] int replace(OldFile& old, SideFile& side, bool& replaced);

// A new file's side file, written, flushed and renamed to `name` in
// `folder`, in place of whatever stands there (NotARegularFileError for a
// folder). On failure the side file is removed.
[[nodiscard]] int putInPlace(int folder, SideFile& side, const std::string& name);

// The side file removed and its descriptors closed; `side` is empty after.
void dropSide(int folder, SideFile& side);

// Copies the extended attributes of `from` to `to` where the file system has
// them; the ones the runner may not set are left out.
void copyExtendedAttributes(int from, int to);

}  // namespace pitboard::posix_replacement

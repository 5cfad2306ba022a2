#pragma once
// The way from the starting folder down to the current one, as the record
// sweep walks it: the folders on the way are kept, so that ".." goes back to
// the folder the run came from without a lookup, and a folder passed on
// the way is opened only if it is used. The process's working folder is
// never changed.

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/files/posix_folder_names.hpp"

namespace pitboard::posix {

class FolderWalk {
 public:
  FolderWalk(const char* startFolder, FolderNames& names);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // `path` has "\" between names and ".." for the parent. On failure the
  // current folder stays as it was.
  FileError changeFolder(std::string_view path);

  // The current folder's descriptor, opening it first if need be; -1 when
  // it cannot be had (folderError says why).
  int current();
  // Why the folder last wanted could not be opened (a missing starting
  // folder, no free descriptor).
  FileError folderError() const;

 private:
  // A folder on the way: its descriptor, or -1 while it has not been opened
  // (it is then reached from the nearest opened folder above it by the
  // names between).
  struct Level {
    int fd = -1;
    std::string name;
  };

  bool descendAtOnce(std::string_view path);
  int opened(std::size_t index);

  FolderNames& names_;
  std::vector<Level> folders_;  // from the starting folder down to the current one
  int folderErrno_ = 0;         // of the last folder open that failed
};

}  // namespace pitboard::posix

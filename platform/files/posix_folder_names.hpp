#pragma once
// Names in a folder of the POSIX system as a DOS disk has them: found
// without regard to letter case. An entry that matches exactly wins,
// otherwise the first in byte order of those that match without regard to
// case.

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/file_names.hpp"
#include "platform/files/posix_trusted_open.hpp"

namespace pitboard::posix {

// One name of a folder: not empty, with no "/" and no NUL in it.
bool validName(std::string_view name);

// Whether `name`, which opened, may stand for an entry listed in other
// letters: true where the same name in swapped case finds an entry too.
// Spares the folder's listing on file systems that tell case apart.
bool mayIgnoreCase(int folder, const std::string& name);

class FolderNames {
 public:
  // The name that `folder` lists for `name` (`found`): `name` itself when it
  // is there, otherwise its match in other letters. 0 or the error, ENOENT
  // when nothing matches. A folder's listing, looked in for folders (the
  // track folders in other letters), is read once, however many entries it
  // has.
  int find(int folder, std::string_view name, NameKind kind, std::string& found);

  // Opens the entry for `name` in `folder`: a folder (trusted links only), or
  // a file with `flags`. `found` gets the name used (`name` itself when
  // nothing matches).
  Descriptor open(int folder, std::string_view name, int flags, NameKind kind, std::string& found);

 private:
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> folderListings_;
};

}  // namespace pitboard::posix

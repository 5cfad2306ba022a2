/*
 * Finds and opens the entries of a folder whatever the letter case they are asked for in.
 * FolderNames::open tries the name as given; only on ENOENT does find list the folder for a match
 * in other letters, and the entry is then opened under the name found. Listings searched for
 * folders are kept in the object by device and inode, those for files are read anew at each
 * search.
 */
#include "platform/files/posix_folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pitboard::posix {

namespace {

// The folder's names, or the error of reading them.
int listFolder(int folder, std::vector<std::string>& names) {
  // Opening "." gives the listing a descriptor and a read position of its own; closedir closes
  // that one, and the caller's `folder` stays open.
  const Descriptor listing = openAt(folder, ".", O_RDONLY | O_DIRECTORY);
  if (!listing.opened()) return listing.error;
  DIR* entries = ::fdopendir(listing.fd);
  if (!entries) {
    const int error = errno;
    ::close(listing.fd);
    return error;
  }
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
  const int error = errno;
  ::closedir(entries);
  return error;
}

}  // namespace

bool validName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Only ASCII letters are swapped; a name without them, such as "123", has no other case and gives
// false.
bool mayIgnoreCase(int folder, const std::string& name) {
  std::string swapped = name;
  bool changed = false;
  for (char& c : swapped) {
    const char folded = (c >= 'a' && c <= 'z')   ? static_cast<char>(c - 'a' + 'A')
                        : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                                                 : c;
    changed |= folded != c;
    c = folded;
  }
  struct stat info {};
  return changed && ::fstatat(folder, swapped.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int FolderNames::find(int folder, std::string_view name, NameKind kind, std::string& found) {
  std::vector<std::string> fresh;
  const std::vector<std::string>* names = &fresh;
  struct stat info {};
  if (kind == NameKind::Folder && ::fstat(folder, &info) == 0) {
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    auto listed = folderListings_.find(key);
    if (listed == folderListings_.end()) {
      if (const int error = listFolder(folder, fresh); error != 0) return error;
      listed = folderListings_.emplace(key, std::move(fresh)).first;
    }
    names = &listed->second;
  } else if (const int error = listFolder(folder, fresh); error != 0) {
    return error;
  }
  const std::string* best = nullptr;
  for (const std::string& candidate : *names) {
    if (candidate == name) {
      best = &candidate;
      break;
    }
    // For "TRACK" among "track" and "Track" this picks "Track", as 'T' sorts before 't', in
    // whatever order the folder lists them.
    if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = &candidate;
  }
  if (!best) return ENOENT;
  found = *best;
  return 0;
}

Descriptor FolderNames::open(int folder, std::string_view name, int flags, NameKind kind,
                             std::string& found) {
  found.assign(name);
  if (!validName(name)) return {-1, ENOENT};
  const auto openFound = [&] {
    return kind == NameKind::Folder ? openTrustedFolderAt(folder, found.c_str())
                                    : openAt(folder, found.c_str(), flags);
  };
  Descriptor entry = openFound();
  if (entry.error == ENOENT && name != "." && name != "..") {
    if (const int error = find(folder, name, kind, found); error != 0) return {-1, error};
    entry = openFound();
  }
  return entry;
}

}  // namespace pitboard::posix

/*
 * Keeps the way from the starting folder to the current one as a stack of levels and moves along
 * it by paths. changeFolder first tries to open the whole path in one call; failing that, it walks
 * name by name into a separate list and joins this to the stack only once every name has been
 * found. Levels passed in the single call have no descriptor until opened() is asked for them. The
 * stack never becomes empty: its last level is the current folder.
 */
#include "platform/files/posix_folder_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/files/posix_file_errors.hpp"

namespace pitboard::posix {

FolderWalk::FolderWalk(const char* startFolder, FolderNames& names) : names_(names) {
  const Descriptor start = openFolderAt(AT_FDCWD, startFolder);
  folders_.push_back(Level{start.fd, "."});
  folderErrno_ = start.error;
}

FolderWalk::~FolderWalk() {
  for (const Level& level : folders_)
    if (level.fd >= 0) ::close(level.fd);
}

// With no errno noted the result would be None, which callers would take for success, so it
// becomes NoSuchPath.
FileError FolderWalk::folderError() const {
  const FileError error = fileErrorFromErrno(folderErrno_, NameKind::Folder);
  return error == FileError::None ? FileError::NoSuchPath : error;
}

FileError FolderWalk::changeFolder(std::string_view path) {
  if (folders_.front().fd < 0) return folderError();
  if (descendAtOnce(path)) return FileError::None;
  std::size_t keep = folders_.size();
  std::vector<Level> added;
  const auto top = [&] { return added.empty() ? opened(keep - 1) : added.back().fd; };
  const auto closeAdded = [&] {
    for (const Level& level : added) ::close(level.fd);
  };
  const auto fail = [&](FileError error) {
    closeAdded();
    return error;
  };
  for (std::string_view rest = path;;) {
    const auto separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (name.empty()) return fail(FileError::NoSuchPath);
    // From the levels ".", "a", "b" the path "..\c" lowers `keep` from 3 to 2 and then opens "c"
    // in "a"; nothing in folders_ is removed yet.
    if (name == ".." && keep + added.size() >= 2) {
      if (added.empty()) {
        --keep;
      } else {
        ::close(added.back().fd);
        added.pop_back();
      }
    } else {
      const int folder = top();
      if (folder < 0) return fail(folderError());
      std::string found;
      const Descriptor next = names_.open(folder, name, 0, NameKind::Folder, found);
      if (!next.opened()) return fail(fileErrorFromErrno(next.error, NameKind::Folder));
      if (name == "..") {
        // Above the starting folder: the parent starts the way anew.
        closeAdded();
        added.clear();
        keep = 0;
      }
      added.push_back(Level{next.fd, std::move(found)});
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  // Only now, with the whole path walked, are the levels left behind closed; an earlier failure
  // returns with the stack as long as it was.
  for (std::size_t i = keep; i < folders_.size(); ++i)
    if (folders_[i].fd >= 0) ::close(folders_[i].fd);
  folders_.resize(keep);
  folders_.insert(folders_.end(), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
  return FileError::None;
}

// A path of plain names whose folders all have exactly those names opens
// in one call; anything else is walked name by name.
bool FolderWalk::descendAtOnce(std::string_view path) {
  std::vector<std::string_view> names;
  std::string joined;
  for (std::string_view rest = path;;) {
    const auto separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (!validName(name) || name == "." || name == "..") return false;
    names.push_back(name);
    joined += (joined.empty() ? "" : "/") + std::string(name);
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  const int from = current();
  if (from < 0) return false;
  // A symbolic link on the way, or a name in other letters, takes the way
  // one name at a time.
  const Descriptor below = openFolderPathWithoutLinks(from, joined);
  if (!below.opened()) return false;
  // For "a\b\c" only "c" has a descriptor; "a" and "b" are noted by name with -1.
  for (std::size_t i = 0; i + 1 < names.size(); ++i)
    folders_.push_back(Level{-1, std::string(names[i])});
  folders_.push_back(Level{below.fd, std::string(names.back())});
  return true;
}

// Goes up to the nearest level with a descriptor and opens the names between in one path: with
// only level 0 open, level 2 is reached as "a/b". The descriptor is stored, so the next call
// returns it at once.
int FolderWalk::opened(std::size_t index) {
  if (folders_[index].fd >= 0) return folders_[index].fd;
  std::size_t base = index;
  while (base > 0 && folders_[base].fd < 0) --base;
  if (folders_[base].fd < 0) return -1;
  std::string path;
  for (std::size_t i = base + 1; i <= index; ++i)
    path += (path.empty() ? "" : "/") + folders_[i].name;
  // Passed on the way down with no link on it (descendAtOnce): a link
  // there now is not followed.
  Descriptor folder = openFolderPathWithoutLinks(folders_[base].fd, path);
  // ENOSYS means that the system lacks the call that refuses links, so the path is opened the
  // ordinary way.
  if (folder.error == ENOSYS) folder = openFolderAt(folders_[base].fd, path.c_str());
  folders_[index].fd = folder.fd;
  if (!folder.opened()) folderErrno_ = folder.error;
  return folder.fd;
}

int FolderWalk::current() { return opened(folders_.size() - 1); }

}  // namespace pitboard::posix

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/file_names.hpp"
#include "platform/files/posix_file_system.hpp"
#include "platform/files/posix_trusted_open.hpp"
#include "platform/system_platform.hpp"
#include "platform/terminal/posix_console_output.hpp"
#include "platform/terminal/posix_keyboard.hpp"
#include "platform/terminal/standard_streams.hpp"

namespace pitboard {

namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` named `name` without regard to case, as the file
// system's own lookups find it: the first in byte order.
std::optional<std::string> entryIgnoringCase(const std::string& folder, std::string_view name) {
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view candidate(entry->d_name);
    if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best))
      best = std::string(candidate);
  }
  ::closedir(entries);
  return best;
}

// The folder as the disk spells it (see findInstallationFolder).
std::string folderOnDisk(const std::string& folder) {
  if (isFolder(folder)) return folder;
  std::string path = folder.starts_with('/') ? "/" : "";
  for (std::string_view rest = folder; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    std::string next = path + std::string(name);
    if (!isFolder(next)) {
      const auto found = name == "." || name == ".."
                             ? std::nullopt
                             : entryIgnoringCase(path.empty() ? "." : path, name);
      if (!found) return folder;
      next = path + *found;
    }
    path = next + "/";
  }
  return path;
}

}  // namespace

InstallationFolder findInstallationFolder(const std::string& typed) {
  std::string whole = typed;
  if (typed.empty() || typed.front() != '/') {
    std::vector<char> current(4096);
    whole = ::getcwd(current.data(), current.size()) == nullptr ? std::string()
            : typed.empty() || typed == "."                    ? std::string(current.data())
                                                : std::string(current.data()) + "/" + typed;
  }
  return {typed, folderOnDisk(typed.empty() ? "." : typed), whole};
}

SystemPlatform makeSystemPlatform(const InstallationFolder& installation) {
  // Past the file size limit (ulimit -f) a write then fails with EFBIG,
  // which the run reports as a full disk, instead of the process ending
  // without a word, with a side file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  SystemPlatform platform;
  platform.output = std::make_unique<PosixConsoleOutput>();
  platform.outputFacts = examineStandardOutput();
  platform.files = makeFileSystem(installation);
  platform.keyboard = makeKeyboard();
  return platform;
}

bool consoleWindowClosesAtEnd() { return false; }

std::unique_ptr<Keyboard> makeKeyboard() { return std::make_unique<PosixKeyboard>(); }

std::unique_ptr<FileSystem> makeFileSystem(const InstallationFolder& installation) {
  return makePosixFileSystem(installation.onDisk.c_str());
}

// As the run opens it (a folder of mode 0711 included).
FileError examineFolder(const InstallationFolder& folder) {
  const posix::Descriptor opened = posix::openFolderAt(AT_FDCWD, folder.onDisk.c_str());
  if (!opened.opened()) return fileErrorFromErrno(opened.error, NameKind::Folder);
  ::close(opened.fd);
  return FileError::None;
}

bool isThereButNoFolder(const InstallationFolder& folder) {
  // As typed, or as the disk spells it (which ends in a separator).
  std::string onDisk = folder.onDisk;
  if (onDisk.size() > 1 && onDisk.back() == '/') onDisk.pop_back();
  struct stat info {};
  return ::stat(onDisk.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

char pathSeparator() { return '/'; }

}  // namespace pitboard

#pragma once
// An in-memory disk for tests: folders and files, the current folder, a log
// of every operation, and faults injected at chosen calls.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_system.hpp"

namespace pitboard {

class FakeFileSystem final : public FileSystem {
 public:
  enum class Operation {
    ChangeFolder,
    OpenForReading,
    OpenForUpdate,
    Read,
    Close,
    OpenForRewrite,  // startRewrite and startNewFile
    Write,
    Commit
  };

  FakeFileSystem();

  // Set-up and inspection. Paths name entries from the root with "/" between
  // names ("tracks/atlanta/records.txt"); folders on the way are made.
  void addFolder(const std::string& path);
  void addFile(const std::string& path, std::string contents);
  // New contents for an existing file, written in place (the same file).
  void overwrite(const std::string& path, std::string contents);
  void setReadOnly(const std::string& path);
  // The file reads as a device or a pipe would: it may never end.
  void makeEndless(const std::string& path);
  // The file's runs of NUL bytes are holes, which passHole passes over.
  void makeSparse(const std::string& path);
  // The file changed a moment ago, as one another program is saving.
  void changeLately(const std::string& path);
  void remove(const std::string& path);
  std::optional<std::string> contents(const std::string& path) const;
  std::vector<std::string> entries(const std::string& folderPath) const;
  std::string currentFolder() const;  // "" at the root
  int openFiles() const;

  // The `skip`+1-th next call of the operation fails with the error, and
  // changes nothing.
  void injectFault(Operation operation, FileError error, int skip = 0);
  // Runs `action` during the `skip`+1-th next call of the operation, as if
  // something happened while the call was under way.
  void callDuring(Operation operation, std::function<void()> action, int skip = 0);
  // The disk takes this many more bytes of new contents; a write beyond
  // stores what fits and reports DiskFull.
  void limitSpace(std::size_t bytes) { space_ = bytes; }
  // Reads deliver at most this many bytes.
  void limitReadSize(std::size_t bytes) { readLimit_ = bytes; }
  // Another program holds a lock on the file at `path` (a record file, or a
  // side file that a live writer has open).
  void lockByAnotherProgram(const std::string& path);

  // Power cuts. The disk keeps, for every file, what was written and what
  // of it was flushed, and for every folder which of its entries were
  // flushed. Set-up (addFile...) is flushed at once. The power goes before
  // the `step`+1-th next write, flush or rename; from then on every call
  // fails as a device error, until restorePower() brings the disk back with
  // only what was flushed.
  void cutPowerBefore(int step);
  void restorePower();
  bool powerCut() const { return powerCut_; }
  // Writes, flushes and renames made so far.
  int durabilitySteps() const { return steps_; }

  // One line per operation, such as "open-read records.txt" or "write 270".
  const std::vector<std::string>& log() const { return log_; }

  FileError changeFolder(std::string_view path) override;
  FileError openForReading(std::string_view name, FileHandle& handle) override;
  FileError read(FileHandle handle, std::span<std::uint8_t> buffer,
                 std::size_t& delivered) override;
  bool mayNeverEnd(FileHandle handle) override;
  bool nameMayNeverEnd(std::string_view name) override;
  bool changedLately(FileHandle handle) override;
  FileError passHole(FileHandle handle, std::uint64_t& passed) override;
  FileError close(FileHandle handle) override;
  FileError openForUpdate(std::string_view name, FileHandle& handle) override;
  FileError startRewrite(FileHandle handle) override;
  FileError startNewFile(FileHandle like, std::string_view name, FileHandle& handle) override;
  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  FileError commitRewrite(FileHandle handle, bool& replaced) override;
  void abandonRewrite(FileHandle handle) override;

 private:
  struct Node {
    bool folder = false;
    bool readOnly = false;
    bool lockedByOther = false;
    bool endless = false;
    bool sparse = false;
    bool changedLately = false;
    int id = 0;  // of a file: the key of what of it is flushed
    std::string bytes;
    std::map<std::string, Node> children;
    // Of a folder: its file entries as flushed, by name (folders are never
    // made by a run, so they stay).
    std::map<std::string, int> flushedFiles;
  };
  struct OpenFile {
    std::vector<std::string> folder;
    std::string name;
    std::string sideName;
    std::size_t position = 0;
    bool rewrite = false;
    // Opened for update: the file as it was then, which a commit must find.
    bool update = false;
    int openedId = 0;  // the file opened, which reads follow as a disk's do
    std::string openedBytes;
    bool newFile = false;  // startNewFile's: replaces whatever stands at `name`
  };
  struct Fault {
    Operation operation;
    FileError error;
    int skip;
    std::function<void()> action;  // instead of the error, when set
  };

  static std::vector<std::string> split(std::string_view path, char separator);
  Node* walk(const std::vector<std::string>& names);
  const Node* walk(const std::vector<std::string>& names) const;
  static std::map<std::string, Node>::iterator find(Node& folder, std::string_view name);
  FileError takeFault(Operation operation);
  // A file losing its name (removed, or another put in its place) stays
  // readable through the handles open on it, as on a real disk.
  void keepWhileOpen(const Node& file);
  // What the file open under `file` holds now; null when it is gone.
  const std::string* openedContents(const OpenFile& file);
  Node* fileNode(const OpenFile& file, const std::string& name);
  OpenFile* lookUp(FileHandle handle, bool rewrite);
  FileHandle addOpenFile(OpenFile file);
  Node newFile();
  // A write, flush or rename: false when the power is gone, or goes now.
  bool takeStep();
  void flushFolder(Node& folder);
  void dropUnflushed(Node& folder);

  Node root_;
  std::vector<std::string> current_;
  std::vector<std::optional<OpenFile>> files_;
  // By id: the bytes of files that lost their name while open.
  std::map<int, std::string> unnamed_;
  std::vector<Fault> faults_;
  std::optional<std::size_t> space_;
  std::size_t readLimit_ = SIZE_MAX;
  std::vector<std::string> log_;
  int nextId_ = 1;
  std::map<int, std::string> flushedBytes_;
  int steps_ = 0;
  std::optional<int> cutAt_;
  bool powerCut_ = false;
};

}  // namespace pitboard

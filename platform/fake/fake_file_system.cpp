/*
 * Keeps a whole disk in memory as a tree of nodes under root_, so that tests can drive file
 * operations, make them fail and look at what is left. Set-up and inspection calls take paths from
 * the root with "/" and match the last name exactly, while the file operations work from the
 * current folder and ignore case. A rewrite goes into a side file that takes over the target's
 * name only at the commit. Beside the live tree stand flushedBytes_ and each folder's
 * flushedFiles, the part that outlives a power cut and from which restorePower rebuilds the files.
 */
#include "platform/fake/fake_file_system.hpp"

#include <algorithm>
#include <cstring>

#include "platform/files/file_names.hpp"

namespace pitboard {

FakeFileSystem::FakeFileSystem() { root_.folder = true; }

// The result always has at least one name, so callers may take back() unchecked: "a/b" gives "a"
// and "b", and an empty path gives one empty name.
std::vector<std::string> FakeFileSystem::split(std::string_view path, char separator) {
  // An empty name stays in: "a\\" names a folder "" inside "a", which no
  // folder is.
  std::vector<std::string> names;
  for (;;) {
    const auto end = path.find(separator);
    names.emplace_back(path.substr(0, end));
    if (end == std::string_view::npos) return names;
    path.remove_prefix(end + 1);
  }
}

// Gives null when a name is missing or is not a folder. No names at all, or a single empty one,
// mean the root, so entries("") lists the root.
FakeFileSystem::Node* FakeFileSystem::walk(const std::vector<std::string>& names) {
  Node* node = &root_;
  for (const auto& name : names) {
    if (name.empty() && names.size() == 1) break;  // the root itself
    auto it = find(*node, name);
    if (it == node->children.end() || !it->second.folder) return nullptr;
    node = &it->second;
  }
  return node;
}

const FakeFileSystem::Node* FakeFileSystem::walk(const std::vector<std::string>& names) const {
  return const_cast<FakeFileSystem*>(this)->walk(names);
}

// The exact spelling wins, as set-up code can put names into one folder that differ only in case.
// Callers that keep a name take it->first, the stored spelling, so that later exact lookups hit.
std::map<std::string, FakeFileSystem::Node>::iterator FakeFileSystem::find(Node& folder,
                                                                           std::string_view name) {
  auto exact = folder.children.find(std::string(name));
  if (exact != folder.children.end()) return exact;
  return std::find_if(folder.children.begin(), folder.children.end(),
                      [&](const auto& entry) { return sameNameIgnoringCase(entry.first, name); });
}

void FakeFileSystem::addFolder(const std::string& path) {
  Node* node = &root_;
  for (const auto& name : split(path, '/')) {
    Node& child = node->children[name];
    child.folder = true;
    node = &child;
  }
}

// Each file gets an id of its own, so a file put under an old name can be told from the one a
// handle was opened on.
FakeFileSystem::Node FakeFileSystem::newFile() {
  Node file;
  file.id = nextId_++;
  return file;
}

void FakeFileSystem::addFile(const std::string& path, std::string contents) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  std::string folder;
  for (const auto& part : names) folder += (folder.empty() ? "" : "/") + part;
  // Without this test a file in the root would bring a folder named "" with it, since split gives
  // one empty name for an empty path.
  if (!folder.empty()) addFolder(folder);
  Node& parent = *walk(names);
  if (const auto taken = parent.children.find(name); taken != parent.children.end())
    keepWhileOpen(taken->second);
  Node& file = parent.children[name];
  file = newFile();
  file.bytes = std::move(contents);
  // Set-up files count as on the disk from the start: both the bytes and the name are flushed, so
  // restorePower brings them back.
  flushedBytes_[file.id] = file.bytes;
  flushFolder(parent);
}

// The folder must exist already; at() throws std::out_of_range when the name is not in it.
void FakeFileSystem::lockByAnotherProgram(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  walk(names)->children.at(name).lockedByOther = true;
}

// The list is built anew, so names removed since the last flush leave it too. Folders are not
// listed, because dropUnflushed keeps them in any case.
void FakeFileSystem::flushFolder(Node& folder) {
  folder.flushedFiles.clear();
  for (const auto& [name, child] : folder.children)
    if (!child.folder) folder.flushedFiles[name] = child.id;
}

// Rebuilds a folder as a restart would find it: a file whose name was never flushed is gone, and
// one removed or replaced without a flush is back with its old id and flushed bytes. The old
// children are swapped out only at the end, because the read-only marks are still read from them.
void FakeFileSystem::dropUnflushed(Node& folder) {
  std::map<std::string, Node> kept;
  for (auto& [name, child] : folder.children) {
    if (child.folder) {
      dropUnflushed(child);
      kept[name] = std::move(child);
    }
  }
  for (const auto& [name, id] : folder.flushedFiles) {
    Node file;
    file.id = id;
    file.bytes = flushedBytes_[id];
    // A lock lives in memory only; attributes are on the disk.
    if (const auto it = folder.children.find(name);
        it != folder.children.end() && it->second.id == id)
      file.readOnly = it->second.readOnly;
    kept[name] = std::move(file);
  }
  folder.children = std::move(kept);
}

// The number is how many steps still succeed, counted from now. For an update with a single write
// the steps are the write, the flush of the contents, the rename and the folder flush;
// cutPowerBefore(3) thus stops after the rename, and restorePower then shows the old file again.
void FakeFileSystem::cutPowerBefore(int step) { cutAt_ = steps_ + step; }

// All handles become invalid and the current folder is the root again. Faults still queued stay
// queued.
void FakeFileSystem::restorePower() {
  dropUnflushed(root_);
  files_.clear();
  current_.clear();
  cutAt_.reset();
  powerCut_ = false;
}

// Once cut, the power stays off until restorePower, and takeFault then fails the operations that
// ask it as well.
bool FakeFileSystem::takeStep() {
  if (!powerCut_ && cutAt_ && steps_ == *cutAt_) powerCut_ = true;
  if (powerCut_) return false;
  ++steps_;
  return true;
}

// The node keeps its id, so open handles read the new bytes. A commit notices the change by
// comparing the bytes with those held at opening.
void FakeFileSystem::overwrite(const std::string& path, std::string contents) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  Node& file = walk(names)->children.at(name);
  file.bytes = std::move(contents);
  flushedBytes_[file.id] = file.bytes;
}

void FakeFileSystem::setReadOnly(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  walk(names)->children.at(name).readOnly = true;
}

void FakeFileSystem::makeEndless(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  walk(names)->children.at(name).endless = true;
}

void FakeFileSystem::makeSparse(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  walk(names)->children.at(name).sparse = true;
}

void FakeFileSystem::changeLately(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  walk(names)->children.at(name).changedLately = true;
}

// The folder is not flushed, so a power cut brings the file back. Handles open on it read on from
// the copy that keepWhileOpen makes, which must come before the erase.
void FakeFileSystem::remove(const std::string& path) {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  Node* folder = walk(names);
  if (!folder) return;
  if (const auto gone = folder->children.find(name); gone != folder->children.end()) {
    keepWhileOpen(gone->second);
    folder->children.erase(gone);
  }
}

std::optional<std::string> FakeFileSystem::contents(const std::string& path) const {
  auto names = split(path, '/');
  const std::string name = names.back();
  names.pop_back();
  const Node* folder = walk(names);
  if (!folder) return std::nullopt;
  const auto it = folder->children.find(name);
  if (it == folder->children.end() || it->second.folder) return std::nullopt;
  return it->second.bytes;
}

std::vector<std::string> FakeFileSystem::entries(const std::string& folderPath) const {
  std::vector<std::string> names;
  if (const Node* folder = walk(split(folderPath, '/')))
    for (const auto& entry : folder->children) names.push_back(entry.first);
  return names;
}

std::string FakeFileSystem::currentFolder() const {
  std::string path;
  for (const auto& name : current_) path += (path.empty() ? "" : "/") + name;
  return path;
}

int FakeFileSystem::openFiles() const {
  return static_cast<int>(
      std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f.has_value(); }));
}

// The fault strikes once, after letting skip operations of its kind pass: with skip 2 the third
// one fails.
void FakeFileSystem::injectFault(Operation operation, FileError error, int skip) {
  faults_.push_back({operation, error, skip, {}});
}

void FakeFileSystem::callDuring(Operation operation, std::function<void()> action, int skip) {
  faults_.push_back({operation, FileError::None, skip, std::move(action)});
}

// Entries are tried in the order they were queued. One that fires ends the search, so the later
// ones of the same kind do not count that call against their skip.
FileError FakeFileSystem::takeFault(Operation operation) {
  if (powerCut_) return FileError::DeviceFailure;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->operation != operation) continue;
    if (it->skip-- > 0) continue;
    // Copied and erased before the action runs, since the action may itself queue faults or call
    // file operations, which would invalidate the iterator.
    const Fault fault = *it;
    faults_.erase(it);
    if (fault.action) {
      fault.action();
      return FileError::None;
    }
    return fault.error;
  }
  return FileError::None;
}

// The lowest free slot is used again, so the number of a closed handle may soon stand for another
// file. Growing files_ invalidates pointers that lookUp gave earlier.
FileHandle FakeFileSystem::addOpenFile(OpenFile file) {
  for (std::size_t slot = 0; slot < files_.size(); ++slot) {
    if (!files_[slot]) {
      files_[slot] = std::move(file);
      return static_cast<FileHandle>(slot);
    }
  }
  files_.push_back(std::move(file));
  return static_cast<FileHandle>(files_.size() - 1);
}

// A handle is either in its reading state or in its rewriting state, and the caller says which it
// needs. The wrong state gives null just as a closed or unknown handle does.
FakeFileSystem::OpenFile* FakeFileSystem::lookUp(FileHandle handle, bool rewrite) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  auto& file = files_[static_cast<std::size_t>(handle)];
  return file && file->rewrite == rewrite ? &*file : nullptr;
}

// Must be called while the node still holds the old bytes, before its name is erased or given to
// another file.
void FakeFileSystem::keepWhileOpen(const Node& file) {
  if (file.folder) return;
  for (const auto& open : files_)
    if (open && open->openedId == file.id) unnamed_[file.id] = file.bytes;
}

// The name counts only while it still leads to the id that was opened; after that the copy in
// unnamed_ serves. Null means that neither is there.
const std::string* FakeFileSystem::openedContents(const OpenFile& file) {
  if (const Node* named = fileNode(file, file.name); named && named->id == file.openedId)
    return &named->bytes;
  const auto kept = unnamed_.find(file.openedId);
  return kept == unnamed_.end() ? nullptr : &kept->second;
}

// Looked up afresh at each call instead of keeping a pointer in the handle, because the node may
// be erased or replaced while the file is open.
FakeFileSystem::Node* FakeFileSystem::fileNode(const OpenFile& file, const std::string& name) {
  Node* folder = walk(file.folder);
  if (!folder) return nullptr;
  const auto it = folder->children.find(name);
  return it == folder->children.end() ? nullptr : &it->second;
}

FileError FakeFileSystem::changeFolder(std::string_view path) {
  log_.push_back("chdir " + std::string(path));
  if (const auto fault = takeFault(Operation::ChangeFolder); fault != FileError::None) return fault;
  // The steps are taken on a copy, so a path that fails halfway leaves the current folder alone.
  // From "a", the path "..\b" first empties the copy and then adds "b".
  auto target = current_;
  for (const auto& name : split(path, '\\')) {
    if (name.empty()) return FileError::NoSuchPath;
    if (name == "..") {
      if (target.empty()) return FileError::NoSuchPath;
      target.pop_back();
      continue;
    }
    Node* folder = walk(target);
    auto it = find(*folder, name);
    if (it == folder->children.end() || !it->second.folder) return FileError::NoSuchPath;
    target.push_back(it->first);
  }
  current_ = std::move(target);
  return FileError::None;
}

FileError FakeFileSystem::openForReading(std::string_view name, FileHandle& handle) {
  log_.push_back("open-read " + std::string(name));
  if (const auto fault = takeFault(Operation::OpenForReading); fault != FileError::None)
    return fault;
  Node* folder = walk(current_);
  auto it = find(*folder, name);
  if (it == folder->children.end()) return FileError::NoSuchFile;
  if (it->second.folder) return FileError::AccessDenied;
  if (it->second.endless) return FileError::NotARegularFile;
  handle = addOpenFile(OpenFile{current_, it->first, {}, 0, false, false, it->second.id, {}});
  return FileError::None;
}

FileError FakeFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer,
                               std::size_t& delivered) {
  delivered = 0;
  log_.push_back("read " + std::to_string(buffer.size()));
  if (const auto fault = takeFault(Operation::Read); fault != FileError::None) return fault;
  OpenFile* file = lookUp(handle, false);
  if (!file) return FileError::NoFreeHandle;
  const std::string* bytes = openedContents(*file);
  if (!bytes) return FileError::DeviceFailure;
  if (file->position >= bytes->size()) return FileError::None;
  // A short read is not the end of the file; only a read that delivers 0 bytes without an error
  // is. With a limit of 4, a file of 10 bytes comes as 4, 4, 2 and then 0.
  delivered = std::min({buffer.size(), readLimit_, bytes->size() - file->position});
  std::memcpy(buffer.data(), bytes->data() + file->position, delivered);
  file->position += delivered;
  return FileError::None;
}

// openForReading refuses a file already marked endless but openForUpdate does not, so the answer
// matters for handles opened for update.
bool FakeFileSystem::mayNeverEnd(FileHandle handle) {
  OpenFile* file = lookUp(handle, false);
  const Node* node = file ? fileNode(*file, file->name) : nullptr;
  return node && node->id == file->openedId && node->endless;
}

bool FakeFileSystem::nameMayNeverEnd(std::string_view name) {
  Node* folder = walk(current_);
  if (!folder) return false;
  const auto it = find(*folder, name);
  return it != folder->children.end() && it->second.endless;
}

bool FakeFileSystem::changedLately(FileHandle handle) {
  OpenFile* file = lookUp(handle, false);
  const Node* node = file ? fileNode(*file, file->name) : nullptr;
  return node && node->id == file->openedId && node->changedLately;
}

FileError FakeFileSystem::passHole(FileHandle handle, std::uint64_t& passed) {
  passed = 0;
  OpenFile* file = lookUp(handle, false);
  if (!file) return FileError::NoFreeHandle;
  const Node* node = fileNode(*file, file->name);
  const std::string* bytes = openedContents(*file);
  if (!node || node->id != file->openedId || !node->sparse || !bytes) return FileError::None;
  // When only NULs are left the search gives npos, and min turns that into the file's size, so the
  // hole reaches the end. With "A", three NULs and "B", position 1 moves to 4 and 3 bytes are
  // passed.
  const std::size_t data = std::min(bytes->find_first_not_of('\0', file->position), bytes->size());
  if (data <= file->position) return FileError::None;
  passed = data - file->position;
  file->position = data;
  log_.push_back("pass-hole " + std::to_string(passed));
  return FileError::None;
}

FileError FakeFileSystem::close(FileHandle handle) {
  log_.push_back("close");
  OpenFile* file = lookUp(handle, false);
  if (!file) return FileError::NoFreeHandle;
  // The slot is freed before the fault is taken, so a close that reports an error has still closed
  // the file. A handle in its rewriting state does not get here; it ends by commitRewrite or
  // abandonRewrite.
  files_[static_cast<std::size_t>(handle)].reset();
  return takeFault(Operation::Close);
}

FileError FakeFileSystem::openForUpdate(std::string_view name, FileHandle& handle) {
  log_.push_back("open-update " + std::string(name));
  if (const auto fault = takeFault(Operation::OpenForUpdate); fault != FileError::None)
    return fault;
  Node* folder = walk(current_);
  auto it = find(*folder, name);
  if (it == folder->children.end()) return FileError::NoSuchFile;
  if (it->second.folder) return FileError::AccessDenied;
  // A file that is also read-only opens despite the lock, and the caller learns of it from
  // startRewrite as ReadOnlyFile.
  if (it->second.lockedByOther && !it->second.readOnly) return FileError::LockViolation;
  handle = addOpenFile(
      OpenFile{current_, it->first, {}, 0, false, true, it->second.id, it->second.bytes});
  return FileError::None;
}

// Turns the same handle from reading the file to writing its side file; the file itself stays as
// it is until the commit. On an error the handle stays in its reading state and can still be
// closed with close.
FileError FakeFileSystem::startRewrite(FileHandle handle) {
  log_.push_back("start-rewrite");
  OpenFile* file = lookUp(handle, false);
  if (!file || !file->update) return FileError::AccessDenied;
  if (const auto fault = takeFault(Operation::OpenForRewrite); fault != FileError::None)
    return fault;
  Node* folder = walk(file->folder);
  const Node* node = fileNode(*file, file->name);
  if (!folder || !node) return FileError::DeviceFailure;
  if (node->readOnly) return FileError::ReadOnlyFile;
  const std::string side = sideFileName(file->name);
  if (const auto stale = folder->children.find(side); stale != folder->children.end()) {
    if (stale->second.folder) return FileError::NotARegularFile;
    if (stale->second.lockedByOther) return FileError::LockViolation;
    folder->children.erase(stale);
  }
  folder->children[side] = newFile();
  file->sideName = side;
  file->rewrite = true;
  return FileError::None;
}

FileError FakeFileSystem::write(FileHandle handle, std::span<const std::uint8_t> bytes) {
  log_.push_back("write " + std::to_string(bytes.size()));
  if (const auto fault = takeFault(Operation::Write); fault != FileError::None) return fault;
  OpenFile* file = lookUp(handle, true);
  if (!file) return FileError::AccessDenied;
  Node* side = fileNode(*file, file->sideName);
  if (!side) return FileError::DeviceFailure;
  if (!takeStep()) return FileError::DeviceFailure;
  // What fits is stored even when the write fails: with 10 bytes of space left, a write of 16
  // stores 10 and gives DiskFull. No value in space_ means no limit.
  const std::size_t stored = std::min(bytes.size(), space_.value_or(SIZE_MAX));
  side->bytes.append(reinterpret_cast<const char*>(bytes.data()), stored);
  if (space_) *space_ -= stored;
  return stored < bytes.size() ? FileError::DiskFull : FileError::None;
}

FileError FakeFileSystem::startNewFile(FileHandle like, std::string_view name, FileHandle& handle) {
  log_.push_back("start-new " + std::string(name));
  const OpenFile* model = lookUp(like, false);
  if (!model || !model->update) return FileError::AccessDenied;
  if (const auto fault = takeFault(Operation::OpenForRewrite); fault != FileError::None)
    return fault;
  Node* folder = walk(current_);
  const auto standing = find(*folder, name);
  // A standing file's own spelling is taken over, so that the commit replaces that file instead of
  // adding a second one that differs only in case.
  const std::string target =
      standing == folder->children.end() ? std::string(name) : standing->first;
  if (standing != folder->children.end() && standing->second.folder)
    return FileError::NotARegularFile;
  const std::string side = sideFileName(target);
  if (const auto stale = folder->children.find(side); stale != folder->children.end()) {
    if (stale->second.folder) return FileError::AccessDenied;
    if (stale->second.lockedByOther) return FileError::LockViolation;
    folder->children.erase(stale);
  }
  folder->children[side] = newFile();
  OpenFile file{current_, target, side, 0, true, false, 0, {}};
  file.newFile = true;
  handle = addOpenFile(std::move(file));
  return FileError::None;
}

FileError FakeFileSystem::commitRewrite(FileHandle handle, bool& replaced) {
  replaced = false;
  log_.push_back("commit");
  OpenFile* file = lookUp(handle, true);
  if (!file) return FileError::AccessDenied;
  // A copy, since the reset on the next line destroys the original. From here on the handle is
  // gone, whatever the outcome.
  const OpenFile taken = *file;
  files_[static_cast<std::size_t>(handle)].reset();
  Node* folder = walk(taken.folder);
  // An action queued with callDuring runs here, before the check below, so a test can change the
  // file at the last moment and get SavedMeanwhile.
  if (const auto fault = takeFault(Operation::Commit); fault != FileError::None) {
    folder->children.erase(taken.sideName);
    return fault;
  }
  // As the real disks do it: the new contents flushed, the rename, the
  // folder flushed.
  const auto fail = [&] {
    folder->children.erase(taken.sideName);
    return FileError::DeviceFailure;
  };
  // The file must still be the one opened, holding what it held then.
  const auto named = folder->children.find(taken.name);
  if (!taken.newFile && (named == folder->children.end() || named->second.id != taken.openedId ||
                         named->second.bytes != taken.openedBytes)) {
    folder->children.erase(taken.sideName);
    return FileError::SavedMeanwhile;
  }
  Node& side = folder->children[taken.sideName];
  if (!takeStep()) return fail();
  // The contents are flushed before the rename, so that the flushed name can never lead to bytes
  // that were not flushed.
  flushedBytes_[side.id] = side.bytes;
  if (!takeStep()) return fail();
  Node replacement = std::move(side);
  // The side file is a new node without the mark, so a rewrite carries the old file's mark over; a
  // file from startNewFile does not take it from the one it replaces.
  if (!taken.newFile) replacement.readOnly = folder->children[taken.name].readOnly;
  folder->children.erase(taken.sideName);
  if (const auto standing = folder->children.find(taken.name); standing != folder->children.end())
    keepWhileOpen(standing->second);
  folder->children[taken.name] = std::move(replacement);
  // Set before the last step: a DeviceFailure with replaced true tells the caller that the new
  // file already stands under the name, though a power cut may still undo it.
  replaced = true;
  if (!takeStep()) return FileError::DeviceFailure;
  flushFolder(*folder);
  return FileError::None;
}

// Takes no fault and no step, so the clean-up works even while the power is cut. The target keeps
// its name and contents, as only the side file was written.
void FakeFileSystem::abandonRewrite(FileHandle handle) {
  log_.push_back("abandon");
  OpenFile* file = lookUp(handle, true);
  if (!file) return;
  if (Node* folder = walk(file->folder)) folder->children.erase(file->sideName);
  files_[static_cast<std::size_t>(handle)].reset();
}

}  // namespace pitboard

#pragma once
// The files a file system realisation has open, under the small handles the
// logic holds. At most a few are open at once.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/files/file_system.hpp"

namespace pitboard {

template <class File, std::size_t Slots = 4>
class OpenFileTable {
 public:
  // Keeps `file` under a free handle; NoFreeHandle when every slot is taken.
  FileError add(File file, FileHandle& handle) {
    for (std::size_t slot = 0; slot < Slots; ++slot) {
      if (!slots_[slot]) {
        slots_[slot] = std::move(file);
        handle = static_cast<FileHandle>(slot);
        return FileError::None;
      }
    }
    return FileError::NoFreeHandle;
  }

  // The file under `handle`, or nullptr when none is open there.
  File* find(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= Slots) return nullptr;
    auto& slot = slots_[static_cast<std::size_t>(handle)];
    return slot ? &*slot : nullptr;
  }

  // Takes the file under `handle` (which find() has found) out of the
  // table; the handle is free again.
  File take(FileHandle handle) {
    auto& slot = slots_[static_cast<std::size_t>(handle)];
    File file = std::move(*slot);
    slot.reset();
    return file;
  }

  template <class Action>
  void forEach(Action action) {
    for (auto& slot : slots_)
      if (slot) action(*slot);
  }

 private:
  std::array<std::optional<File>, Slots> slots_{};
};

}  // namespace pitboard

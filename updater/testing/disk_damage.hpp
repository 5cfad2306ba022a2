#pragma once
// Damage done to the in-memory disk before a run or a reading, for the
// tables of cases that check what is made of each kind.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/fake/fake_file_system.hpp"
#include "platform/files/file_system.hpp"

namespace pitboard {

using DiskDamage = std::function<void(FakeFileSystem&)>;

// The disk fails the `skip`+1-th next call of `operation` with `error`.
inline DiskDamage failing(FakeFileSystem::Operation operation, FileError error, int skip = 0) {
  return [=](FakeFileSystem& files) { files.injectFault(operation, error, skip); };
}

// `text` with its lines ended by LF alone, as a Unix editor saves them.
inline std::string withLineFeedsAlone(std::string text) {
  for (std::size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace pitboard

#include "runctl/run_failure.hpp"

#include <cstdio>
#include <string_view>

namespace pitboard {

namespace {

// FNV-1a of the file's base name, folded to 16 bits: independent of the
// folder the program was built in.
std::uint16_t fileNumber(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

std::string FailingPoint::address() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{fileNumber(file_ ? file_ : "")},
                static_cast<unsigned>(line_) & 0xFFFFu);
  return text;
}

}  // namespace pitboard

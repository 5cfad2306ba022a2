#pragma once

#include <array>
#include <string_view>

#include "platform/files/file_system.hpp"

namespace pitboard {

// The track folders in the order they are visited, as paths from the
// installation folder with "\" between names.
inline constexpr std::array<std::string_view, 16> TrackFolderList = {
    "tracks\\atlanta", "tracks\\bristol",  "tracks\\chrltte",  "tracks\\darlingt",
    "tracks\\dover",   "tracks\\michigan", "tracks\\mrtnsvil", "tracks\\nwenglnd",
    "tracks\\phoenix", "tracks\\pocono",   "tracks\\richmond", "tracks\\rocking",
    "tracks\\searspt", "tracks\\taladega", "tracks\\watglen",  "tracks\\wilkes",
};

// The name of the track folder at `position` (1 to 16), as "atlanta".
constexpr std::string_view trackName(int position) {
  const std::string_view path = TrackFolderList[static_cast<std::size_t>(position - 1)];
  return path.substr(path.find('\\') + 1);
}

// Looks, without changing anything, whether the folder "tracks" is in the
// current folder, by entering it and coming back. Where the way back fails,
// the current folder is tracks/ and nothing more could be found from there:
// that failure is raised (RunFailure, or BreakTaken for a stop).
[[nodiscard]] bool tracksFolderMissing(FileSystem& files);

}  // namespace pitboard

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

// Looks, without changing anything, whether the folder "tracks" is in the
// current folder, by entering it and coming back. Where the way back fails,
// the current folder is tracks/ and nothing more could be found from there:
// that failure is raised (RunFailure, or BreakTaken for a stop).
[[nodiscard]] bool tracksFolderMissing(FileSystem& files);

}  // namespace pitboard

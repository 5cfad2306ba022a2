#pragma once

#include <array>
#include <string_view>

namespace pitboard {

// The track folders in the order they are visited, as paths from the
// installation folder with "\" between names.
inline constexpr std::array<std::string_view, 16> TrackFolderList = {
    "tracks\\atlanta", "tracks\\bristol",  "tracks\\chrltte",  "tracks\\darlingt",
    "tracks\\dover",   "tracks\\michigan", "tracks\\mrtnsvil", "tracks\\nwenglnd",
    "tracks\\phoenix", "tracks\\pocono",   "tracks\\richmond", "tracks\\rocking",
    "tracks\\searspt", "tracks\\taladega", "tracks\\watglen",  "tracks\\wilkes",
};

}  // namespace pitboard

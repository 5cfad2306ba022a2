#pragma once
// The update of one track's record file: the fastest of its three name and
// time pairs moves to the first two lines, the other lines stay as they are.

#include "platform/file_system.hpp"

namespace pitboard {

// The record file's name in every track folder.
inline constexpr const char* RecordFileName = "records.txt";

// Rewrites the record file of the current folder. Leaves the current folder
// and every other file as they were; no file is open when it returns.
// Raises RunFailure on any failure.
void updateRecordFile(FileSystem& files);

// 1, 2 or 3: the pair with the smallest time, the earlier pair on a tie.
int chooseFastest(float time1, float time2, float time3);

}  // namespace pitboard

#include "platform/terminal/standard_streams.hpp"

namespace pitboard {

// Windows hands out file handles that are never the standard ones, whatever
// the process was started with: nothing to do.
void openMissingStandardStreams() {}

}  // namespace pitboard

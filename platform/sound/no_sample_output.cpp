// A build without sound output: the speaker keeps its tones' timing silently.

#include "platform/sound/sample_output.hpp"

namespace pitboard {

std::unique_ptr<SampleOutput> makeSampleOutput() { return nullptr; }

}  // namespace pitboard

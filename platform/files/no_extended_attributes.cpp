// Systems whose extended attributes this program does not copy.

#include "platform/files/posix_replacement.hpp"

namespace pitboard::posix_replacement {

void copyExtendedAttributes(int, int) {}

}  // namespace pitboard::posix_replacement

// Extended attributes through Linux's calls. The access control lists are
// among them (system.posix_acl_access), so copying all keeps them too.

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/files/posix_replacement.hpp"

namespace pitboard::posix_replacement {

void copyExtendedAttributes(int from, int to) {
  const ssize_t listLength = ::flistxattr(from, nullptr, 0);
  if (listLength <= 0) return;  // none, or none on this file system
  std::vector<char> names(static_cast<std::size_t>(listLength));
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const char* name = names.data() + at;
    at += std::string_view(name).size() + 1;
    const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0) continue;
    // Labels of a security module and trusted attributes may be refused to
    // this runner; the file then has the ones its folder gives.
    ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

}  // namespace pitboard::posix_replacement

#include <dlfcn.h>

#include <memory>

#include "platform/sound/shared_library.hpp"

namespace pitboard {

namespace {

class PosixSharedLibrary final : public SharedLibrary {
 public:
  explicit PosixSharedLibrary(void* handle) : handle_(handle) {}
  // No dlclose: the library stays for the rest of the process.

  void* symbol(const char* name) const override { return ::dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<SharedLibrary> loadSharedLibrary(std::span<const char* const> names) {
  for (const char* name : names) {
    // Its own symbols stay its own (RTLD_LOCAL); all bound now, so that a
    // missing one shows here and not in the middle of a tone.
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))
      return std::make_unique<PosixSharedLibrary>(handle);
  }
  return nullptr;
}

}  // namespace pitboard

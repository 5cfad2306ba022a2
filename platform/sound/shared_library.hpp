#pragma once
// A shared library loaded while the program runs, so that a program that never
// needs it (its --version, a run that makes no sound) never pays for loading
// it. Once loaded a library stays for the rest of the process: threads that it
// started may outlive the one who loaded it.

#include <memory>
#include <span>

namespace pitboard {

class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of the function or object called `name`; nullptr where the
  // library has none.
  virtual void* symbol(const char* name) const = 0;
};

// Sets `function` to the library's function called `name`; false where the
// library has none.
template <typename Function>
bool resolve(const SharedLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.symbol(name));
  return function != nullptr;
}

// The first of `names` that the system's loader finds (a name as the loader
// looks it up, or a full path); nullptr when it finds none.
std::unique_ptr<SharedLibrary> loadSharedLibrary(std::span<const char* const> names);

}  // namespace pitboard

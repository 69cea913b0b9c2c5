// LoadedModule: a shared object opened with dlopen while the value lives.
// Symbols it takes from the program (or gives to it) are bound at once, so a
// module that does not fit the program fails here and not halfway through a
// call. Move-only; the module is closed when its last owner goes.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace orefold::platform {

class LoadedModule {
 public:
  // What closing the last owner does to the module's code.
  enum class Unload {
    kOnClose,  // unmapped with the libraries only it uses
    kAtExit,   // stays mapped: for libraries whose threads or registrations outlive their use
  };

  // Binds every symbol now and keeps the module's own symbols out of the
  // global scope. The error carries the loader's message.
  static Result<LoadedModule> Open(const std::filesystem::path& path,
                                   Unload unload = Unload::kOnClose);

  LoadedModule(LoadedModule&& other) noexcept;
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule();

  // The address of `name` in the module; fails when it has no such symbol.
  Result<void*> Symbol(const char* name) const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  LoadedModule(void* handle, std::filesystem::path path);
  void Close();

  void* handle_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace orefold::platform

/*
 * Wraps a dlopen handle in a move-only owner. Open loads with immediate, local binding and, for
 * kAtExit, RTLD_NODELETE. A move passes the handle on and nulls the source, and Close runs dlclose
 * once, on reassignment or destruction.
 */
#include "platform/loaded_module.h"

#include <dlfcn.h>

#include <string>
#include <utility>

namespace orefold::platform {
namespace {

std::string LastLoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<LoadedModule> LoadedModule::Open(const std::filesystem::path& path, Unload unload) {
  // RTLD_NODELETE keeps the module's code mapped after dlclose, which is what kAtExit promises.
  const int keep = unload == Unload::kAtExit ? RTLD_NODELETE : 0;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (handle == nullptr) return Fail(LastLoaderError());
  return LoadedModule(handle, path);
}

LoadedModule::LoadedModule(void* handle, std::filesystem::path path)
    : handle_(handle), path_(std::move(path)) {}

// Nulling other's handle keeps its destructor from closing the module this value now owns.
LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    // The module this value held is closed before it takes over the other's handle.
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

LoadedModule::~LoadedModule() { Close(); }

void LoadedModule::Close() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

Result<void*> LoadedModule::Symbol(const char* name) const {
  dlerror();  // a null symbol is only an error when the loader says so
  void* address = dlsym(handle_, name);
  if (const char* text = dlerror(); text != nullptr) return Fail(text);
  return address;
}

}  // namespace orefold::platform

#include "simulators/ClientLibrary.h"

#include <dlfcn.h>

namespace lumvane::simulators {

ClientLibrary::ClientLibrary(const std::string& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

void* ClientLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace lumvane::simulators

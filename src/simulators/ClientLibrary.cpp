/*
 * Opens a dynamic library with dlopen and finds its functions by name; a Slot shares one opened
 * library among its callers until reload replaces it.
 */
#include "simulators/ClientLibrary.h"

#include <dlfcn.h>

#include "platform/system/PlatformRoot.h"

namespace lumvane::simulators {

ClientLibrary::ClientLibrary(const std::string& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

void* ClientLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::shared_ptr<const ClientLibrary> ClientLibrary::Slot::get() {
    std::scoped_lock lock(mutex_);
    // A failed open is kept too, so it is not retried before a reload.
    if (!library_)
        library_ = std::make_shared<const ClientLibrary>(platform::platformPath(macPath_));
    return library_;
}

void ClientLibrary::Slot::reload(const std::string& platformRoot) {
    auto reopened = std::make_shared<const ClientLibrary>(platformRoot + macPath_);
    std::scoped_lock lock(mutex_);
    library_ = std::move(reopened);
}

}  // namespace lumvane::simulators

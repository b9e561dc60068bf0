#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace lumvane::simulators {

// One dynamic library of the platform, opened with dlopen (RTLD_NOW) from a Mac path under the
// platform root, and the addresses of its functions by name. Never closed. Thread-safe after
// construction.
class ClientLibrary {
  public:
    explicit ClientLibrary(const std::string& path);
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // The function's address, or null when the library is not open or lacks it.
    void* symbol(const char* name) const;

    // A typed function pointer, or null.
    template <typename F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

    // The process-wide library of one Mac path, opened under the platform root on first use.
    // Thread-safe.
    class Slot {
      public:
        explicit Slot(std::string macPath) : macPath_(std::move(macPath)) {}
        std::shared_ptr<const ClientLibrary> get();
        // Opens the library under another root from now on; for tests.
        void reload(const std::string& platformRoot);

      private:
        const std::string macPath_;
        std::mutex mutex_;
        std::shared_ptr<const ClientLibrary> library_;  // Guarded by mutex_.
    };

  private:
    void* handle_ = nullptr;
};

}  // namespace lumvane::simulators

#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/updater/FeedUpdateEngine.h"

namespace lumvane::platform {

// Fetches feeds and packages for the update engine: file:// addresses from the disk, http(s) ones
// through the Qt network stack (redirects followed unless they go from https to http, 60 s without
// progress ends a transfer). GUI thread only; answers come on it, never from inside fetch().
class QtUpdateFetcher {
  public:
    QtUpdateFetcher();
    ~QtUpdateFetcher();
    QtUpdateFetcher(const QtUpdateFetcher&) = delete;
    QtUpdateFetcher& operator=(const QtUpdateFetcher&) = delete;

    // Gives at most `limit` bytes of `url`; an address of another scheme, a transfer error, a reply
    // other than 2xx or a larger body gives what failed in words.
    void fetch(const std::string& url, std::size_t limit, FeedUpdateEngine::FetchDone done);

    // The bytes of a file:// address, read at once; what failed otherwise.
    static core::Result<core::Bytes, std::string> readFileUrl(const std::string& url, std::size_t limit);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens a package with the desktop's handler for its type (xdg-open), detached; false when that
// could not start. The path goes to it as one argument, never through a shell.
bool openWithSystemInstaller(const std::string& path);

}  // namespace lumvane::platform

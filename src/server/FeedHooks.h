#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumvane::server {

class ClientConnection;
struct Admission;

// The simulator feeds' side of connections and uploads, handed to the server at its start.
struct FeedHooks {
    // Removes what a connection whose tasks have all ended left in the feeds.
    std::function<void(const ClientConnection&)> forgetClient;
    // The identifier of the booted simulator the admitted holder sees; none when none is booted.
    std::function<std::optional<std::string>(const Admission&)> holderSimulator;
    // Registers upload `upload` of the admitted holder on `connection`: the holder counts as
    // connected, and the connection is closed when the holder's session ends.
    std::function<void(const Admission&, const std::shared_ptr<ClientConnection>&, std::uint64_t upload)>
        addUpload;
    // Removes only the entry of upload `upload` on `connection`.
    std::function<void(const ClientConnection&, std::uint64_t upload)> removeUpload;
};

}  // namespace lumvane::server

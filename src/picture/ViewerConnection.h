#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumvane::picture {

// The page server's connection as the viewers use it: the frame replies of a polling page and the
// lines of an event stream go out through it, and the viewers close it when a page leaves or the
// feed stops. The server's client connection is adapted to it; tests hand in their own.
// Thread-safe: any thread may write to or close a connection at any time.
class ViewerConnection {
  public:
    virtual ~ViewerConnection() = default;

    // What the connection is known by in the viewers' records and the page claims: the same for
    // its whole life and for every object that stands for it. Compared, never dereferenced.
    virtual const void* identity() const = 0;

    // True once the connection was closed by anyone.
    virtual bool isClosed() const = 0;

    // Queues the frame reply: "200 OK" with "X-Frame: " `version`, "X-Quarter-Turns: "
    // `quarterTurns`, the JPEG as its body, and the connection kept alive. Discarded without notice
    // once the connection has ended.
    virtual void writeFrame(std::int64_t version, int quarterTurns, std::string jpeg) = 0;

    // Queues the empty frame reply: "204 No Content" with "X-Frame: " `version`, kept alive.
    // Discarded without notice once the connection has ended.
    virtual void writeNoFrame(std::int64_t version) = 0;

    // Queues one line of an open event stream unless the connection is ending: false when it was
    // not queued. When it was, `sent` (optional) is called once, on any thread, with whether the
    // line was written.
    virtual bool writeEventLine(std::string line, std::function<void(bool written)> sent) = 0;

    // Closes the connection once; later calls do nothing.
    virtual void close() = 0;
};

using ViewerConnectionRef = std::shared_ptr<ViewerConnection>;

}  // namespace lumvane::picture

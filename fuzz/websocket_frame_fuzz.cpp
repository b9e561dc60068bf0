// Feeds arbitrary bytes to the WebSocket reader in chunks whose sizes come from the input.
#include <cstddef>
#include <cstdint>

#include "http/WebSocketFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumvane::http;
    WebSocketReader reader;
    std::vector<WebSocketReader::Event> events;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t chunk = 1 + data[at] % 64;
        const std::size_t count = std::min(chunk, size - at);
        reader.append(data + at, count);
        at += count;
        if (reader.next(events))
            break;
        if (!events.empty() && events.back().kind == WebSocketReader::Event::Kind::close)
            break;
    }
    return 0;
}

// Feeds arbitrary bytes to the request reader, split into two reads at the first byte's position.
#include <cstddef>
#include <cstdint>

#include "http/RequestReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumvane;
    const std::size_t split = size == 0 ? 0 : data[0] % size;
    core::Bytes buffer(data, data + split);
    // The upload and upgrade routes the server has, so that both paths of the reader are reached.
    const http::ReaderRoutes routes{
        .isUpload =
            [](const http::RequestLine& line) { return line.method == "POST" && line.path == "/api/media"; },
        .isUpgrade =
            [](const http::RequestLine& line) { return line.method == "GET" && line.path == "/api/input"; },
    };
    for (int round = 0; round < 2; ++round) {
        for (;;) {
            auto step = http::readRequest(buffer, round == 1, "fuzz", routes);
            if (!std::holds_alternative<http::Incoming>(step))
                break;
            const auto& incoming = std::get<http::Incoming>(step);
            if (incoming.kind == http::Incoming::Kind::tooLarge)
                break;
            (void)incoming.head.host();
            (void)incoming.head.isSameOrigin();
        }
        buffer.insert(buffer.end(), data + split, data + size);
    }
    return 0;
}

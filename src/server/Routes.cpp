#include "server/Routes.h"

namespace lumvane::server {

const UploadDestination* Routes::uploadFor(const http::RequestLine& line) const {
    if (line.method != "POST")
        return nullptr;
    for (const auto& candidate : uploads) {
        if (candidate.path == line.path)
            return &candidate;
    }
    return nullptr;
}

std::shared_ptr<const Routes> Routes::none() {
    static const auto empty = std::make_shared<const Routes>();
    return empty;
}

}  // namespace lumvane::server

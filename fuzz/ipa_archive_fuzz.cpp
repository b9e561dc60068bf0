// Feeds arbitrary bytes to the app archive vetting as an uploaded archive, under the install's
// limits and under tiny ones: every answer is a value, and an accepted archive names one app.
#include <cstddef>
#include <cstdint>

#include "apps/IPAArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumvane::apps::IPAArchive;
    const lumvane::core::ByteView bytes(data, size);
    struct Limits {
        std::int64_t bytes;
        std::int64_t entries;
    };
    for (const Limits limits : {Limits{4'294'967'296, 20'000}, Limits{64, 2}}) {
        const auto app = IPAArchive::checkBytes(bytes, limits.bytes, limits.entries);
        if (app && (app->size() <= 4 || !app->ends_with(".app") || app->find('/') != std::string::npos))
            __builtin_trap();
        if (!app)
            (void)app.error().message();
    }
    return 0;
}

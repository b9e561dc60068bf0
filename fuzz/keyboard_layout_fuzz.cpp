// Feeds arbitrary bytes to the key translation as layout data: the first four bytes pick the
// modifier state, the dead-key state and the output room; every key code is then translated.
#include <cstddef>
#include <cstdint>

#include "platform/keyboard/KeyTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumvane::platform::keyboard;
    if (size < 4)
        return 0;
    const std::uint32_t modifiers = data[0];
    const std::uint32_t startState = data[1] | static_cast<std::uint32_t>(data[2]) << 8;
    const std::size_t room = data[3] % (kMaxTranslatedUnits + 1);
    const std::span<const std::uint8_t> layout(data + 4, size - 4);
    char16_t out[kMaxTranslatedUnits];
    for (std::uint16_t key = 0; key < 130; ++key) {
        std::uint32_t state = startState;
        std::size_t written = 0;
        const auto status =
            translateKey(layout, key, KeyAction::Down, modifiers, 0, 0, state, std::span(out, room), written);
        if (status != TranslateStatus::Ok && (written != 0 || state != startState))
            __builtin_trap();
        if (written > room)
            __builtin_trap();
    }
    return 0;
}

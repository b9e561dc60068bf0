#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvane::panels {

// The modules of a QR code, without a quiet zone. A plain value.
struct QRMatrix {
    int side = 0;            // modules per row and per column
    std::vector<bool> dark;  // row-major, side × side: true for a dark module

    bool operator==(const QRMatrix&) const = default;
    bool isDark(int row, int column) const { return dark[static_cast<std::size_t>(row * side + column)]; }

    // The text's UTF-8 bytes as a QR code in 8-bit mode at correction level H; none when the text
    // does not fit (more than 1273 bytes) or the encoder fails.
    static std::optional<QRMatrix> encode(std::string_view text);
    // `encode` through the process's cache of the four most recently drawn texts. GUI thread only.
    static std::optional<QRMatrix> make(std::string_view text);
};

// The matrices of the most recently drawn texts, least recently used first; a failed encoding is
// not kept, so its text is tried again next time. GUI thread only.
class RecentQRMatrices {
  public:
    using Encoder = std::function<std::optional<QRMatrix>(std::string_view)>;
    static constexpr std::size_t kCapacity = 4;

    explicit RecentQRMatrices(Encoder encoder) : encoder_(std::move(encoder)) {}

    // A hit moves the text to the most recent end without encoding; a miss encodes and, when that
    // succeeds, keeps the result, dropping the least recently used beyond kCapacity.
    std::optional<QRMatrix> make(std::string_view text);

  private:
    Encoder encoder_;
    std::deque<std::pair<std::string, QRMatrix>> recent_;
};

}  // namespace lumvane::panels

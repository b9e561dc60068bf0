/*
 * Encodes text into a matrix of dark and light modules and remembers recent results.
 * `QRMatrix::make` asks one process-wide cache, which calls `encode` only for a text it does not
 * hold. The cache is changed even by a hit and has no lock.
 */
#include "panels/QRMatrix.h"

#include <qrencode.h>

#include <memory>

#include "base/Handles.h"

namespace lumvane::panels {

std::optional<QRMatrix> QRMatrix::encode(std::string_view text) {
    // 8-bit mode keeps the bytes as they are; version 0 lets the encoder choose the smallest.
    const core::Owned<QRcode, QRcode_free> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_H));
    if (!code || code->width <= 0)
        return std::nullopt;
    QRMatrix matrix;
    matrix.side = code->width;
    matrix.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // The encoder packs several facts about a module into its byte; only the lowest bit says
    // whether it is dark.
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

std::optional<QRMatrix> QRMatrix::make(std::string_view text) {
    static RecentQRMatrices recent(&QRMatrix::encode);
    return recent.make(text);
}

std::optional<QRMatrix> RecentQRMatrices::make(std::string_view text) {
    for (auto entry = recent_.begin(); entry != recent_.end(); ++entry) {
        if (entry->first == text) {
            // The entry is moved out before the erase, which destroys it and invalidates the
            // iterator; the loop is left straight afterwards.
            auto hit = std::move(*entry);
            recent_.erase(entry);
            recent_.push_back(std::move(hit));
            return recent_.back().second;
        }
    }
    auto matrix = encoder_(text);
    if (!matrix)
        return std::nullopt;
    // The key is a copy of its own, since the view's characters belong to the caller.
    recent_.emplace_back(std::string(text), *matrix);
    while (recent_.size() > kCapacity)
        recent_.pop_front();
    return matrix;
}

}  // namespace lumvane::panels

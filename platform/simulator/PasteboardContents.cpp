/*
 * Holds one pasteboard item as a list of type and data pairs. Text goes through setText(), which
 * stores it under all the text types, while setData() stores other data under its one type, so
 * text() can take the first text entry it meets. Each successful change replaces the whole item
 * and adds one to the count.
 */
#include "platform/simulator/PasteboardContents.h"

#include <algorithm>

namespace lumvane::platform {
namespace {

bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: C3 >> 5 is 6, so C3 A9 is read as two
        // bytes. A stray continuation byte such as A9 fits no case and gives 0.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

const std::vector<std::string>& PasteboardContents::textTypes() {
    static const std::vector<std::string> types = {"public.utf8-plain-text", "public.utf16-plain-text",
                                                   "public.plain-text", "public.text"};
    return types;
}

void PasteboardContents::setText(std::string text) {
    item_.clear();
    for (const auto& type : textTypes())
        item_.push_back({type, text});
    ++changeCount_;
}

bool PasteboardContents::setData(const std::string& type, std::string data) {
    const auto& text = textTypes();
    if (std::find(text.begin(), text.end(), type) != text.end()) {
        // Checked before anything changes, so rejected data leaves both item and count alone. On
        // success setText() does the counting.
        if (!isUtf8(data))
            return false;
        setText(std::move(data));
        return true;
    }
    item_ = {{type, std::move(data)}};
    ++changeCount_;
    return true;
}

void PasteboardContents::clear() {
    item_.clear();
    ++changeCount_;
}

std::optional<std::string> PasteboardContents::text() const {
    const auto& text = textTypes();
    for (const auto& representation : item_) {
        if (std::find(text.begin(), text.end(), representation.type) != text.end())
            return representation.data;
    }
    return std::nullopt;
}

std::vector<std::string> PasteboardContents::types() const {
    std::vector<std::string> types;
    for (const auto& representation : item_)
        types.push_back(representation.type);
    // unique() drops only neighbouring duplicates, so the sort must come first.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

}  // namespace lumvane::platform

#include "base/PlistBounds.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ByteReader.h"

namespace lumvane::core {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;

bool startsWith(ByteView bytes, std::size_t at, std::string_view prefix) {
    return bytes.size() - at >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Where `needle` next begins at or after `from`; the size when it does not.
std::size_t find(ByteView bytes, std::size_t from, std::string_view needle) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t at = text.find(needle, from);
    return at == std::string_view::npos ? bytes.size() : at;
}

// Counts open tags against close tags; comments, processing instructions, declarations and
// character data sections are skipped whole. A tag is open until the ">" that ends it.
bool xmlWithin(ByteView bytes, int limit) {
    int depth = 0;
    std::size_t at = 0;
    while ((at = find(bytes, at, "<")) < bytes.size()) {
        std::string_view end = ">";
        if (startsWith(bytes, at, "<!--"))
            end = "-->";
        else if (startsWith(bytes, at, "<![CDATA["))
            end = "]]>";
        const std::size_t close = find(bytes, at + 1, end);
        if (close == bytes.size())
            return true;
        const bool skipped =
            end != ">" || (at + 1 < bytes.size() && (bytes[at + 1] == '?' || bytes[at + 1] == '!'));
        if (!skipped) {
            if (bytes[at + 1] == '/') {
                depth = std::max(0, depth - 1);
            } else if (bytes[close - 1] != '/' && ++depth > limit) {
                return false;
            }
        }
        at = close + end.size();
    }
    return true;
}

// The object table of a binary property list: where each object lies, and which objects a
// container refers to. Every read is checked against the bytes before the offset table.
class BinaryPlist {
  public:
    explicit BinaryPlist(ByteView bytes) : bytes_(bytes), reader_(bytes) {}

    // Reads the trailer; false when it is damaged.
    bool open() {
        const std::size_t size = bytes_.size();
        if (size < kBinaryMagic.size() + kTrailerBytes)
            return false;
        const std::size_t trailer = size - kTrailerBytes;
        offsetBytes_ = bytes_[trailer + 6];
        referenceBytes_ = bytes_[trailer + 7];
        const auto count = reader_.bigEndian(trailer + 8, 8);
        const auto top = reader_.bigEndian(trailer + 16, 8);
        const auto table = reader_.bigEndian(trailer + 24, 8);
        if (offsetBytes_ < 1 || offsetBytes_ > 8 || referenceBytes_ < 1 || referenceBytes_ > 8 || !count ||
            !top || !table)
            return false;
        // Every object takes a byte at least, so a count above the size cannot be true.
        if (*count == 0 || *count > size || *top >= *count || *table > trailer ||
            (trailer - *table) / offsetBytes_ < *count)
            return false;
        count_ = static_cast<std::size_t>(*count);
        top_ = static_cast<std::size_t>(*top);
        table_ = static_cast<std::size_t>(*table);
        return true;
    }

    std::size_t count() const { return count_; }
    std::size_t top() const { return top_; }

    // The objects that object `index` refers to (none for a leaf); nothing when it is damaged.
    std::optional<std::vector<std::size_t>> children(std::size_t index) const {
        const auto offset = reader_.bigEndian(table_ + index * offsetBytes_, offsetBytes_);
        if (!offset || *offset < kBinaryMagic.size() || *offset >= table_)
            return std::nullopt;
        std::size_t at = static_cast<std::size_t>(*offset);
        const std::uint8_t marker = bytes_[at];
        const int type = marker >> 4;
        // Arrays, sets and dictionaries; a dictionary refers to its keys and then its values.
        if (type != 0xA && type != 0xC && type != 0xD)
            return std::vector<std::size_t>{};
        std::uint64_t length = marker & 0x0F;
        ++at;
        if (length == 0x0F) {
            const auto lengthMarker = reader_.u8(at);
            if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0x0F) > 3)
                return std::nullopt;
            const std::size_t lengthBytes = std::size_t{1} << (*lengthMarker & 0x0F);
            const auto read = reader_.bigEndian(at + 1, lengthBytes);
            if (!read)
                return std::nullopt;
            length = *read;
            at += 1 + lengthBytes;
        }
        const std::uint64_t references = length * (type == 0xD ? 2 : 1);
        if (length > table_ || at > table_ || (table_ - at) / referenceBytes_ < references)
            return std::nullopt;
        std::vector<std::size_t> found;
        found.reserve(static_cast<std::size_t>(references));
        for (std::uint64_t i = 0; i < references; ++i) {
            const auto reference = reader_.bigEndian(at + i * referenceBytes_, referenceBytes_);
            if (!reference || *reference >= count_)
                return std::nullopt;
            found.push_back(static_cast<std::size_t>(*reference));
        }
        return found;
    }

  private:
    ByteView bytes_;
    ByteReader reader_;
    std::size_t offsetBytes_ = 0;
    std::size_t referenceBytes_ = 0;
    std::size_t count_ = 0;
    std::size_t top_ = 0;
    std::size_t table_ = 0;
};

// Walks the object graph from the top object depth first with a stack of its own; every object,
// leaves too, is a level. Each object is expanded once and its height (the levels on the longest
// way down from it) kept, so an object shared by several containers is checked against every path
// that reaches it. A way back to an object still being walked is a cycle.
bool binaryWithin(ByteView bytes, int limit) {
    BinaryPlist plist(bytes);
    if (!plist.open())
        return false;
    enum class Mark : std::uint8_t { fresh, walking, done };
    std::vector<Mark> marks(plist.count(), Mark::fresh);
    std::vector<int> heights(plist.count(), 0);
    struct Frame {
        std::size_t index;
        std::vector<std::size_t> children;
        std::size_t next = 0;
        int tallest = 0;  // the greatest height among the children walked so far
    };
    std::vector<Frame> stack;
    // Pushes an object; false when it is damaged or lies deeper than the limit.
    auto enter = [&](std::size_t index) {
        auto children = plist.children(index);
        if (!children || static_cast<int>(stack.size()) >= limit)
            return false;
        marks[index] = Mark::walking;
        stack.push_back(Frame{index, std::move(*children)});
        return true;
    };
    if (!enter(plist.top()))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            const int height = frame.tallest + 1;
            heights[frame.index] = height;
            marks[frame.index] = Mark::done;
            stack.pop_back();
            if (!stack.empty())
                stack.back().tallest = std::max(stack.back().tallest, height);
            continue;
        }
        const std::size_t child = frame.children[frame.next++];
        if (marks[child] == Mark::walking)
            return false;
        if (marks[child] == Mark::fresh) {
            if (!enter(child))
                return false;
        } else if (static_cast<int>(stack.size()) + heights[child] > limit) {
            return false;
        } else {
            frame.tallest = std::max(frame.tallest, heights[child]);
        }
    }
    return true;
}

}  // namespace

bool isWithinPlistBounds(ByteView bytes, PlistBounds bounds) {
    if (bytes.size() > bounds.bytes)
        return false;
    if (startsWith(bytes, 0, kBinaryMagic))
        return binaryWithin(bytes, bounds.depth);
    return xmlWithin(bytes, bounds.depth);
}

}  // namespace lumvane::core

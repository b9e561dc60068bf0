/*
 * Writes and reads DER, the tag-length-content encoding used in certificates. On the writing side
 * the typed functions build their content and pass it to encode, which puts tag and length in
 * front; constructed nests elements that are already encoded. On the reading side read takes one
 * element off the front and returns the remainder, and readOne and readAll build on it. Readers
 * return none for input they cannot parse instead of throwing. Nothing here keeps state between
 * calls.
 */
#include "certificates/Der.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/ByteReader.h"

namespace lumvane::certificates::der {
namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kUtcTime = 0x17;
constexpr std::uint8_t kGeneralizedTime = 0x18;

// Gives the shortest form: 300 becomes 01 2C. The loop runs at least once, so 0 gives one zero
// byte, not an empty result.
Bytes bigEndian(std::uint64_t value) {
    Bytes bytes;
    do {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// Splits the value into groups of seven bits, highest first, and sets the top bit on all but the
// last to say that more follow. 840 is 6 * 128 + 72 and becomes 86 48.
void appendBase128(Bytes& out, std::uint64_t value) {
    Bytes groups;
    do {
        groups.push_back(static_cast<std::uint8_t>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    std::reverse(groups.begin(), groups.end());
    for (std::size_t i = 0; i + 1 < groups.size(); ++i)
        groups[i] |= 0x80;
    out.insert(out.end(), groups.begin(), groups.end());
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently and give a wrong
        // number.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Pads with zeros on the left and never cuts: 7 at width 2 gives 07.
void appendDigits(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, width - digits.size(), '0');
    out += digits;
}

}  // namespace

// Counts below 128 fit in one byte. Larger ones start with 0x80 plus the number of length bytes:
// 127 gives 7F, 300 gives 82 01 2C.
Bytes lengthBytes(std::uint64_t count) {
    if (count < 128)
        return {static_cast<std::uint8_t>(count)};
    const Bytes octets = bigEndian(count);
    Bytes out{static_cast<std::uint8_t>(0x80 + octets.size())};
    out.insert(out.end(), octets.begin(), octets.end());
    return out;
}

Bytes encode(std::uint8_t tag, ByteView content) {
    Bytes out{tag};
    const Bytes length = lengthBytes(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes integer(std::uint64_t value) {
    return unsignedInteger(bigEndian(value));
}

Bytes unsignedInteger(ByteView magnitude) {
    std::size_t first = 0;
    while (first < magnitude.size() && magnitude[first] == 0)
        ++first;
    Bytes content;
    // DER integers are signed, so a magnitude with its top bit set needs a zero in front or it
    // would read as negative: 128 becomes 02 02 00 80. The same line gives zero, or an empty
    // magnitude, its one content byte.
    if (first == magnitude.size() || magnitude[first] >= 0x80)
        content.push_back(0);
    content.insert(content.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(first), magnitude.end());
    return encode(kInteger, content);
}

Bytes objectIdentifier(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    while (true) {
        const std::size_t dot = dotted.find('.');
        if (auto arc = decimal(dotted.substr(0, dot)))
            arcs.push_back(*arc);
        if (dot == std::string_view::npos)
            break;
        dotted.remove_prefix(dot + 1);
    }
    // With fewer than two arcs there is nothing to combine, and the result is an identifier with
    // empty content, which objectIdentifierText refuses. For comparison, 1.2.840 gives 06 03 2A 86
    // 48, where 2A is 1 * 40 + 2.
    if (arcs.size() < 2)
        return {kObjectIdentifier, 0x00};
    // The first two arcs share one subidentifier; past 127 it takes several octets, as X.690 says.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    // Rearranged from arcs[0] * 40 + arcs[1] > limit, so that the test itself cannot overflow.
    if (arcs[0] > (limit - arcs[1]) / 40)
        return {kObjectIdentifier, 0x00};
    Bytes content;
    appendBase128(content, arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        appendBase128(content, arcs[i]);
    return encode(kObjectIdentifier, content);
}

Bytes utf8String(std::string_view text) {
    return encode(kUtf8String, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The elements must be encoded already; they are joined in the order given.
Bytes constructed(std::uint8_t tag, const std::vector<Bytes>& elements) {
    Bytes joined;
    for (const Bytes& element : elements)
        joined.insert(joined.end(), element.begin(), element.end());
    return encode(tag, joined);
}

Bytes sequence(const std::vector<Bytes>& elements) {
    return constructed(kSequence, elements);
}
Bytes set(const std::vector<Bytes>& elements) {
    return constructed(kSet, elements);
}

Bytes time(core::WallTime date) {
    using namespace std::chrono;
    // floor rounds towards the past, so times before 1970 also fall on the right day and leave a
    // clock part that is not negative.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day calendar{days};
    const hh_mm_ss clock{seconds - days};
    const int year = static_cast<int>(calendar.year());
    // Two-digit years cover 1950 to 2049 only. The last day of 2049 starts with 491231, the next
    // with 20500101 under the other tag.
    const bool utc = year >= 1950 && year <= 2049;
    std::string text;
    appendDigits(text, utc ? year % 100 : year, utc ? 2 : 4);
    appendDigits(text, static_cast<unsigned>(calendar.month()), 2);
    appendDigits(text, static_cast<unsigned>(calendar.day()), 2);
    appendDigits(text, clock.hours().count(), 2);
    appendDigits(text, clock.minutes().count(), 2);
    appendDigits(text, clock.seconds().count(), 2);
    text += 'Z';
    return encode(utc ? kUtcTime : kGeneralizedTime,
                  ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<ReadElement> read(ByteView bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const std::uint8_t tag = bytes[0];
    const std::uint8_t first = bytes[1];
    std::size_t header = 2;
    std::uint64_t length = first;
    if (first >= 0x80) {
        const std::size_t count = first & 0x7F;
        // Long lengths may have at most four octets. For 82 01 2C two are read, giving a length of
        // 300 and a header of 4 bytes with the tag.
        const auto octets = count <= 4 ? core::ByteReader(bytes).bigEndian(2, count) : std::nullopt;
        if (!octets)
            return std::nullopt;
        length = *octets;
        header += count;
    }
    // Content that would run past the input is refused here, before the iterators below are formed
    // from the length.
    if (length > bytes.size() - header)
        return std::nullopt;
    const auto end = header + static_cast<std::size_t>(length);
    // The element owns a copy of its content, but the rest is a view into the input, which must
    // outlive it.
    return ReadElement{Element{tag, Bytes(bytes.begin() + header, bytes.begin() + end)}, bytes.subspan(end)};
}

std::optional<Element> readOne(ByteView bytes) {
    auto read = der::read(bytes);
    // Bytes after the element make the input invalid, so nothing trailing is silently ignored.
    if (!read || !read->rest.empty())
        return std::nullopt;
    return std::move(read->element);
}

// Empty input gives an empty list, not none. One unreadable element discards those before it. The
// loop ends because every element takes at least two bytes.
std::optional<std::vector<Element>> readAll(ByteView bytes) {
    std::vector<Element> elements;
    while (!bytes.empty()) {
        auto read = der::read(bytes);
        if (!read)
            return std::nullopt;
        elements.push_back(std::move(read->element));
        bytes = read->rest;
    }
    return elements;
}

std::optional<std::string> objectIdentifierText(const Element& element) {
    if (element.tag != kObjectIdentifier || element.content.empty())
        return std::nullopt;
    std::vector<std::uint64_t> subidentifiers;
    std::uint64_t value = 0;
    bool open = false;
    for (std::uint8_t octet : element.content) {
        // Seven more bits must fit: an arc beyond 64 bits makes the identifier unreadable.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 7))
            return std::nullopt;
        value = (value << 7) | (octet & 0x7F);
        open = (octet & 0x80) != 0;
        if (!open) {
            subidentifiers.push_back(value);
            value = 0;
        }
    }
    if (subidentifiers.empty())
        return std::nullopt;
    const std::uint64_t head = subidentifiers.front();
    // Undoes the sharing of the first two arcs. Under first arcs 0 and 1 the second stays below
    // 40, so from 80 on the first must be 2: 42 gives 1.2 and 120 gives 2.40.
    const std::uint64_t firstArc = head < 80 ? head / 40 : 2;
    std::string text = std::to_string(firstArc) + "." + std::to_string(head - firstArc * 40);
    for (std::size_t i = 1; i < subidentifiers.size(); ++i)
        text += "." + std::to_string(subidentifiers[i]);
    return text;
}

}  // namespace lumvane::certificates::der

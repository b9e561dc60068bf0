/*
 * Turns the bytes of a PEM or DER file into decoded blocks, a label or certificates. The block
 * reader and the label reader walk the same list of lines, so a file that does not decode as UTF-8
 * yields nothing from either. Text is held as 32-bit scalars so that breaks and blanks outside
 * ASCII are recognised, and a block's body is narrowed to ASCII just before base64 decoding.
 * Nothing is kept between calls.
 */
#include "certificates/Pem.h"

#include "base/Base64.h"
#include "base/Utf8.h"

namespace lumvane::certificates::pem {
namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators (general category Zs).
bool isBlank(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The non-empty lines; a carriage return followed by a line feed is one break.
std::vector<std::u32string> lines(der::ByteView file) {
    std::vector<std::u32string> result;
    const auto text = core::decodeUtf8(file);
    if (!text)
        return result;
    std::u32string line;
    for (char32_t c : *text) {
        if (isLineBreak(c)) {
            // In "a\r\nb" the line feed finds the line already empty and adds nothing, which is
            // how the pair counts as one break.
            if (!line.empty())
                result.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it must be emptied before the next
            // line is gathered.
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // The last line may end with the file instead of a break.
    if (!line.empty())
        result.push_back(std::move(line));
    return result;
}

std::u32string widen(std::string_view ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

// compare() stops at the end of a shorter line, which then differs from the marker, so no length
// check is needed.
bool startsWith(const std::u32string& line, const std::u32string& marker) {
    return line.compare(0, marker.size(), marker) == 0;
}

std::optional<der::Bytes> decodeBody(const std::u32string& body) {
    std::string ascii;
    ascii.reserve(body.size());
    for (char32_t c : body) {
        // Narrowing a larger scalar to char could turn it into a valid base64 character, so the
        // whole body is refused first.
        if (c >= 0x80)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    return core::base64Decode(ascii);
}

}  // namespace

std::vector<der::Bytes> blocks(std::string_view label, der::ByteView file) {
    const std::u32string begin = widen("-----BEGIN " + std::string(label) + "-----");
    const std::u32string end = widen("-----END " + std::string(label) + "-----");
    std::vector<der::Bytes> result;
    bool inside = false;
    std::u32string body;
    for (const std::u32string& line : lines(file)) {
        // Markers are tested on the untrimmed line, so an indented marker does not count. A begin
        // inside an open block drops the body gathered so far, and a block still open at the end
        // of the file is never added.
        if (startsWith(line, begin)) {
            inside = true;
            body.clear();
        } else if (inside && startsWith(line, end)) {
            if (auto bytes = decodeBody(body))
                result.push_back(std::move(*bytes));
            inside = false;
        } else if (inside) {
            // Trimming touches only the two ends; a blank inside the line stays in the body and
            // reaches the decoder.
            std::size_t first = 0;
            std::size_t last = line.size();
            while (first < last && isBlank(line[first]))
                ++first;
            while (last > first && isBlank(line[last - 1]))
                --last;
            body.append(line, first, last - first);
        }
    }
    return result;
}

std::optional<std::string> label(der::ByteView file) {
    const std::u32string begin = widen("-----BEGIN ");
    for (const std::u32string& line : lines(file)) {
        if (!startsWith(line, begin))
            continue;
        const std::u32string rest = line.substr(begin.size());
        // Without a further "-" find() gives npos and the rest of the line is the label;
        // "-----BEGIN -----" gives an empty label, which is not the same as none.
        const std::u32string name = rest.substr(0, rest.find(U'-'));
        std::string text;
        for (char32_t c : name) {
            // Back to UTF-8 for the few labels that are not ASCII.
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                // For example U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
                text.push_back(static_cast<char>(0xC0 | (c >> 6)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                text.push_back(static_cast<char>(0xE0 | (c >> 12)));
                text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                text.push_back(static_cast<char>(0xF0 | (c >> 18)));
                text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return text;
    }
    return std::nullopt;
}

std::vector<Certificate> readCertificates(der::ByteView file) {
    // DER is tried on the raw bytes first, because binary data need not be UTF-8 and would give no
    // lines.
    if (auto whole = Certificate::fromDer(file))
        return {std::move(*whole)};
    std::vector<Certificate> certificates;
    for (const der::Bytes& block : blocks("CERTIFICATE", file)) {
        if (auto certificate = Certificate::fromDer(block))
            certificates.push_back(std::move(*certificate));
    }
    return certificates;
}

}  // namespace lumvane::certificates::pem

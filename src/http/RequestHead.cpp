/*
 * Turns the text of an HTTP request head into plain strings and flags, and answers questions about
 * them. RequestHead::parse cuts the text into lines, gives the first to RequestLine::parse, files
 * the others as headers and then reads cookies out of the finished header map. The splitting
 * helpers pass views into the caller's text, while results are copied, so a parsed head outlives
 * its input. Bad input raises no error: a refused target falls back to "/", and doubtful header
 * lines set flags for the caller to act on.
 */
#include "http/RequestHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/Utf8.h"

namespace lumvane::http {
namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lowerAscii);
    return result;
}

// The length of a white-space scalar (space, tab or another Unicode space separator) at the start
// or, with `atEnd`, at the end of `text`; 0 when there is none.
std::size_t spaceLength(std::string_view text, bool atEnd) {
    // At most one entry can match at either end, since none is the start or the end of another, so
    // their order does not matter.
    static constexpr std::string_view kSpaces[] = {" ",
                                                   "\t",
                                                   "\xC2\xA0",
                                                   "\xE1\x9A\x80",
                                                   "\xE2\x80\x80",
                                                   "\xE2\x80\x81",
                                                   "\xE2\x80\x82",
                                                   "\xE2\x80\x83",
                                                   "\xE2\x80\x84",
                                                   "\xE2\x80\x85",
                                                   "\xE2\x80\x86",
                                                   "\xE2\x80\x87",
                                                   "\xE2\x80\x88",
                                                   "\xE2\x80\x89",
                                                   "\xE2\x80\x8A",
                                                   "\xE2\x80\xAF",
                                                   "\xE2\x81\x9F",
                                                   "\xE3\x80\x80"};
    for (std::string_view space : kSpaces) {
        if (atEnd ? text.ends_with(space) : text.starts_with(space))
            return space.size();
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (std::size_t n = spaceLength(text, false))
        text.remove_prefix(n);
    while (std::size_t n = spaceLength(text, true))
        text.remove_suffix(n);
    return text;
}

// Splits once at `separator` with empty pieces left out, as header lines and cookies are read.
std::vector<std::string_view> splitOnce(std::string_view text, char separator) {
    while (!text.empty() && text.front() == separator)
        text.remove_prefix(1);
    if (text.empty())
        return {};
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return {text};
    // Only the first separator counts: "a=b=c" gives "a" and "b=c". With nothing after it, as in
    // "a=", one piece comes back, which the callers take as no pair.
    std::string_view rest = text.substr(at + 1);
    if (rest.empty())
        return {text.substr(0, at)};
    return {text.substr(0, at), rest};
}

// Leaves out empty pieces: "a;;b" gives "a" and "b". The separator must not be empty, since the
// loop would then remove nothing and never end.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        std::string_view piece = text.substr(0, at);
        if (!piece.empty())
            pieces.push_back(piece);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + separator.size());
    }
    return pieces;
}

// A byte outside this ASCII set makes RequestLine::parse refuse the whole target. "%" passes here;
// percentDecode checks the two digits after it.
bool isReferenceCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@/?%#[]").find(c) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Both views point into the text given to splitTarget, so a Target must not outlive it.
struct Target {
    std::string_view path;
    std::string_view query;
    bool hasQuery = false;
};

// Splits a URL reference into its path and query: a scheme and an authority before the path are
// skipped, a fragment after it is dropped.
Target splitTarget(std::string_view target) {
    target = target.substr(0, std::min(target.find('#'), target.size()));
    Target result;
    if (const std::size_t question = target.find('?'); question != std::string_view::npos) {
        result.query = target.substr(question + 1);
        result.hasQuery = true;
        target = target.substr(0, question);
    }
    const std::size_t colon = target.find(':');
    const std::size_t slash = target.find('/');
    // A ":" after the first "/" belongs to the path, as in "/a:b".
    const bool hasScheme = colon != std::string_view::npos && colon > 0 && colon < slash &&
                           std::all_of(target.begin(), target.begin() + colon, [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
                                      c == '-' || c == '.' || (c >= '0' && c <= '9');
                           });
    if (hasScheme)
        target.remove_prefix(colon + 1);
    if (target.starts_with("//")) {
        target.remove_prefix(2);
        target = target.substr(std::min(target.find('/'), target.size()));
    }
    result.path = target;
    return result;
}

// Keeps empty pieces, unlike splitAll: "a=1&&b" gives "a" with "1", an item with an empty name and
// no value, and "b" with no value. Cutting comes before decoding, so an escaped "&" or "=" stays
// inside its name or value.
std::vector<QueryItem> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        std::string_view piece = query.substr(start, end - start);
        QueryItem item;
        const std::size_t equals = piece.find('=');
        // RequestLine::parse has already decoded the whole query once, and no cut at "&" or "="
        // can break an escape, so the fallback "" is not reached from there.
        item.name = percentDecode(piece.substr(0, equals)).value_or("");
        if (equals != std::string_view::npos)
            item.value = percentDecode(piece.substr(equals + 1)).value_or("");
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

}  // namespace

core::Language pageLanguage(const std::optional<std::string>& acceptLanguage) {
    if (!acceptLanguage)
        return core::Language::english;
    // The first non-empty entry before ",", then the first non-empty part of it before ";".
    const auto firstEntry = [](std::string_view text, char separator) {
        while (!text.empty()) {
            const std::size_t end = std::min(text.find(separator), text.size());
            if (end > 0)
                return text.substr(0, end);
            text.remove_prefix(1);
        }
        return text;
    };
    // For ", es-MX;q=0.9,en" the empty entry is skipped, " es-MX;q=0.9" is cut to " es-MX", and
    // the leading space goes last, which gives Spanish.
    std::string_view first = firstEntry(firstEntry(*acceptLanguage, ','), ';');
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!first.empty() && isSpace(first.front()))
        first.remove_prefix(1);
    const bool spanish = first.size() >= 2 && std::tolower(static_cast<unsigned char>(first[0])) == 'e' &&
                         std::tolower(static_cast<unsigned char>(first[1])) == 's';
    return spanish ? core::Language::spanish : core::Language::english;
}

// Decodes in one pass: "%2541" gives "%41", not "A". A "+" stays a plus sign, and the result may
// hold any byte, so a caller that needs UTF-8 has to check it.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

RequestLine RequestLine::parse(std::string_view text) {
    const auto words = splitAll(text, " ");
    RequestLine line;
    if (!words.empty())
        line.method = std::string(words[0]);
    const std::string_view target = words.size() > 1 ? words[1] : std::string_view("/");
    // The method is already stored, so each early return below gives it together with the default
    // path "/" and no query.
    if (!std::all_of(target.begin(), target.end(), isReferenceCharacter))
        return line;
    const Target parts = splitTarget(target);
    const auto decoded = percentDecode(parts.path);
    if (!decoded || !core::isValidUtf8(*decoded))
        return line;
    if (parts.hasQuery && !percentDecode(parts.query))
        return line;
    // Both spellings change together. An escaped "/" can be told from a real one only in
    // percentEncodedPath.
    if (!parts.path.empty()) {
        line.path = *decoded;
        line.percentEncodedPath = std::string(parts.path);
    }
    if (parts.hasQuery)
        line.query = queryItems(parts.query);
    return line;
}

// The first match decides: for "?a&a=1" the name "a" gives none, though a later item has a value.
std::optional<std::string> RequestLine::queryValue(std::string_view name) const {
    for (const auto& item : query) {
        if (item.name == name)
            return item.value;
    }
    return std::nullopt;
}

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Tests the line as sent, before any trimming, so "Host : x" fails on the space in its name.
bool isWellFormedField(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenCharacter))
        return false;
    const std::string_view value = line.substr(colon + 1);
    // Lines are split at CR LF only, so a lone CR or LF in a value is still there and is caught
    // here. Bytes from 0x80 up pass.
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

}  // namespace

RequestHead RequestHead::parse(std::string_view text) {
    const auto lines = splitAll(text, "\r\n");
    RequestHead head;
    head.line = RequestLine::parse(lines.empty() ? std::string_view() : lines[0]);
    std::vector<std::string> lengths;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!isWellFormedField(line))
            head.isMalformed = true;
        const std::size_t colon = line.find(':');
        // This name is trimmed while the key stored below is not, so "Content-Length : 5" still
        // sets its flag besides being malformed.
        const std::string checkName = lowered(trimmed(line.substr(0, colon)));
        const std::string_view rawValue =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (checkName == "content-length") {
            head.namesContentLength = true;
            std::string value(trimmed(rawValue));
            // Values are compared as text: "5" and "05" count as different, while a repeated "5"
            // counts once.
            if (std::find(lengths.begin(), lengths.end(), value) == lengths.end())
                lengths.push_back(std::move(value));
        } else if (checkName == "transfer-encoding") {
            head.namesTransferEncoding = true;
        }
        // An entry needs both pieces: "Content-Length:" with nothing after it leaves the flag set
        // but stores no header, so contentLength gives none.
        const auto pieces = splitOnce(line, ':');
        if (pieces.size() == 2)
            head.headers.try_emplace(lowered(pieces[0]), std::string(trimmed(pieces[1])));
    }
    head.namesDifferentLengths = lengths.size() >= 2;
    // Runs after the loop, when the map is complete. The views below point into cookie, a copy of
    // the header value.
    if (const auto cookie = head.header("cookie")) {
        for (std::string_view piece : splitAll(*cookie, ";")) {
            const auto parts = splitOnce(piece, '=');
            if (parts.size() != 2)
                continue;
            const std::string_view name = trimmed(parts[0]);
            const std::string_view value = trimmed(parts[1]);
            if (!name.empty() && !value.empty())
                head.cookies.try_emplace(std::string(name), std::string(value));
        }
    }
    return head;
}

std::optional<std::string> RequestHead::header(const std::string& name) const {
    if (auto found = headers.find(name); found != headers.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::int64_t> RequestHead::contentLength() const {
    const auto value = header("content-length");
    if (!value || value->empty())
        return std::nullopt;
    // std::from_chars would take a leading minus sign; this test keeps a length from ever being
    // negative. A value past 9223372036854775807 fails in the conversion below.
    if (!std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error != std::errc() || end != value->data() + value->size())
        return std::nullopt;
    return length;
}

std::optional<std::string> RequestHead::host() const {
    const auto value = header("host");
    if (!value || value->empty())
        return std::nullopt;
    // A view into value, which must live until lowered has made its copy. "[::1]:8443" gives
    // "::1", "Example.com:443" gives "example.com" and ":443" gives none.
    std::string_view host = *value;
    if (host.front() == '[') {
        // An address literal without its closing bracket names no host at all.
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = host.substr(1, close - 1);
    } else {
        host = host.substr(0, std::min(host.find(':'), host.size()));
    }
    if (host.empty())
        return std::nullopt;
    return lowered(host);
}

bool RequestHead::isSameOrigin() const {
    const auto origin = header("origin");
    if (!origin)
        return true;
    const auto host = header("host");
    return host && *origin == "https://" + *host;
}

// The name and value go in as given, so the caller must pass text that may stand in a cookie.
std::string setCookieHeader(std::string_view name, std::string_view value, std::int64_t maxAgeSeconds) {
    std::string line = "Set-Cookie: ";
    line.append(name).append("=").append(value);
    line += "; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(maxAgeSeconds);
    return line;
}

namespace {

// `text` cut to at most `limit` bytes at a character boundary, with "…" when anything was cut.
std::string cutForLog(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    // text[end] is the first byte left out. While it continues a character the cut moves back:
    // with limit 32 and a two-byte character at bytes 31 and 32, end becomes 31 and the character
    // is dropped whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace

// Uses the path as sent, so escaped control characters stay escaped in the log. A refused target
// shows as "/".
std::string loggedRequest(const RequestLine& line) {
    return cutForLog(line.method, 32) + " " + cutForLog(line.percentEncodedPath, 256);
}

std::string requestLogLine(const RequestLine& line, const std::string& label) {
    return loggedRequest(line) + " from " + label;
}

}  // namespace lumvane::http

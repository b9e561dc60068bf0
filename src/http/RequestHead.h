#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts/Texts.h"

namespace lumvane::http {

// One item of a request target's query: a name and a value that may be missing ("?flag").
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// The request line of a head. A plain value; parsing never fails.
struct RequestLine {
    std::string method;                    // the first word, case kept
    std::string path = "/";                // percent-decoded path of the target, without the query
    std::string percentEncodedPath = "/";  // the same path as sent
    std::vector<QueryItem> query;          // in order; empty when there is none

    // Splits `line` at spaces (empty pieces left out): the method, then the target ("/" when
    // missing); further words are ignored. A target that is not a valid URL reference gives the path
    // "/" and no query. Valid: only the characters RFC 3986 allows in a reference, every "%"
    // followed by two hexadecimal digits, and a decoded path that is UTF-8.
    static RequestLine parse(std::string_view line);

    // The value of the first query item called `name`; none when there is none or it has no value.
    std::optional<std::string> queryValue(std::string_view name) const;

    bool operator==(const RequestLine&) const = default;
};

// A parsed request head (the bytes before the empty line). A plain value; parsing never fails.
struct RequestHead {
    RequestLine line;
    bool namesContentLength = false;     // some header line is named Content-Length
    bool namesTransferEncoding = false;  // some header line is named Transfer-Encoding
    bool namesDifferentLengths = false;  // the Content-Length lines carry different values
    // Some header line has no ":", a name that is not an HTTP token (white space before the ":",
    // a folded line), or a control character other than a tab in its value: RFC 9112 answers 400,
    // since another reader could take such a line for a different header.
    bool isMalformed = false;
    std::map<std::string, std::string> headers;  // by lower-cased name; the first line of a name wins
    std::map<std::string, std::string> cookies;  // from the Cookie header; the first of a name wins

    // Lines end at CR LF only; empty lines are left out.
    static RequestHead parse(std::string_view text);

    // The value of the header called `name` (lower case), when present.
    std::optional<std::string> header(const std::string& name) const;

    // The Content-Length when its value is only ASCII digits (leading zeros allowed) that fit a
    // signed 64-bit integer; none otherwise.
    std::optional<std::int64_t> contentLength() const;

    // The Host without port and brackets, lower-cased; none when missing or empty.
    std::optional<std::string> host() const;

    // True without an Origin; otherwise true exactly when Origin equals "https://" + the raw Host.
    bool isSameOrigin() const;
};

// The method and the percent-encoded path without its query, as log lines show a request: a method
// over 32 bytes or a path over 256 is cut there and ends in "…", so that a peer cannot make each
// line it causes as long as its request head.
std::string loggedRequest(const RequestLine& line);

// The request line as logged: loggedRequest, " from ", label.
std::string requestLogLine(const RequestLine& line, const std::string& label);

// The one Set-Cookie line the server writes, without its line end; Max-Age comes last.
std::string setCookieHeader(std::string_view name, std::string_view value, std::int64_t maxAgeSeconds);

// The language of a request's Accept-Language value: Spanish when its first entry (before the first
// "," and ";", empty entries skipped, trimmed, lower-cased) begins with "es", English otherwise and
// without a value.
core::Language pageLanguage(const std::optional<std::string>& acceptLanguage);

// Decodes "%XX" escapes; none when an escape is not two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace lumvane::http

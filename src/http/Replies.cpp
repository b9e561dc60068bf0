#include "http/Replies.h"

#include <nlohmann/json.hpp>

#include "base/Digest.h"
#include "base/Utf8.h"
#include "http/ReplyJSON.h"

namespace lumvane::http {
namespace {

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string lengthLine(std::size_t length) {
    return "Content-Length: " + std::to_string(length);
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// The lines every JSON and refusal head begins with, after the status line.
std::vector<std::string> jsonLines(std::string_view policy) {
    std::vector<std::string> lines = {"Content-Type: application/json", "Cache-Control: no-store"};
    append(lines, securityHeaderLines(policy));
    return lines;
}

Reply fixedReply(Bytes body, std::vector<std::string> lines, std::string_view policy,
                 const std::vector<std::string>& afterSecurity = {}) {
    append(lines, securityHeaderLines(policy));
    append(lines, afterSecurity);
    lines.push_back(lengthLine(body.size()));
    lines.push_back("Connection: keep-alive");
    return Reply{composeHead(HTTPStatus::ok, lines), std::move(body), true};
}

}  // namespace

std::vector<std::string> securityHeaderLines(std::string_view policy) {
    return {"Content-Security-Policy: " + std::string(policy), "X-Content-Type-Options: nosniff",
            "Referrer-Policy: no-referrer"};
}

std::string inlineSourceHashes(std::string_view tag, std::string_view page) {
    const std::string opening = "<" + std::string(tag) + ">";
    const std::string closing = "</" + std::string(tag) + ">";
    std::string tokens;
    std::string_view rest = page;
    for (;;) {
        const std::size_t open = rest.find(opening);
        if (open == std::string_view::npos)
            break;
        const std::string_view inside = rest.substr(open + opening.size());
        const std::size_t close = inside.find(closing);
        if (close == std::string_view::npos)
            break;
        if (!tokens.empty())
            tokens += ' ';
        tokens += "'sha256-" + core::base64Encode(core::sha256(inside.substr(0, close))) + "'";
        rest = inside.substr(close + closing.size());
    }
    return tokens.empty() ? "'none'" : tokens;
}

std::string contentSecurityPolicy(std::string_view page, const std::optional<std::string>& host) {
    const std::string text = core::replacingInvalidUtf8(page);
    std::string connect = "'self'";
    if (host) {
        connect +=
            host->find(':') != std::string::npos ? " wss://[" + *host + "]:*" : " wss://" + *host + ":*";
    }
    return "default-src 'self'; script-src " + inlineSourceHashes("script", text) + "; style-src " +
           inlineSourceHashes("style", text) + "; connect-src " + connect +
           "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

Bytes composeHead(HTTPStatus status, const std::vector<std::string>& lines) {
    std::string head = "HTTP/1.1 ";
    head += statusText(status);
    for (const auto& line : lines)
        head += "\r\n" + line;
    head += "\r\n\r\n";
    return toBytes(head);
}

Reply jsonReply(HTTPStatus status, std::string body, const std::vector<std::string>& extraLines,
                std::string_view policy) {
    std::vector<std::string> lines = jsonLines(policy);
    append(lines, extraLines);
    lines.push_back(lengthLine(body.size()));
    lines.push_back("Connection: keep-alive");
    return Reply{composeHead(status, lines), toBytes(body), true};
}

Reply refusalReply(const RefusalReply& refusal, core::Language language, bool closing,
                   std::string_view policy) {
    nlohmann::json object = {{"error", refusal.message.text(language)}};
    if (refusal.reason)
        object["reason"] = *refusal.reason;
    const std::string body = encodeReplyJSON(object);
    std::vector<std::string> lines = jsonLines(policy);
    if (closing) {
        lines.push_back("Connection: close");
    } else {
        lines.push_back(lengthLine(body.size()));
        lines.push_back("Connection: keep-alive");
    }
    return Reply{composeHead(refusal.status, lines), toBytes(body), !closing};
}

Reply indexPageReply(Bytes page, const std::optional<std::string>& host) {
    const std::string policy = contentSecurityPolicy(
        std::string_view(reinterpret_cast<const char*>(page.data()), page.size()), host);
    return fixedReply(std::move(page), {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store"},
                      policy);
}

Reply resourceReply(Bytes bytes, std::string_view contentType, std::string_view policy) {
    return fixedReply(std::move(bytes),
                      {"Content-Type: " + std::string(contentType), "Cache-Control: no-store"}, policy);
}

Reply certificateDownloadReply(Bytes certificate, std::string_view policy) {
    return fixedReply(std::move(certificate),
                      {"Content-Type: application/x-x509-ca-cert", "Cache-Control: no-store"}, policy,
                      {"Content-Disposition: attachment; filename=\"lumvane-certificate.cer\""});
}

Bytes eventStreamHead(std::string_view policy) {
    std::vector<std::string> lines = {"Content-Type: text/plain; charset=utf-8", "Cache-Control: no-store"};
    append(lines, securityHeaderLines(policy));
    lines.push_back("Connection: close");
    return composeHead(HTTPStatus::ok, lines);
}

}  // namespace lumvane::http

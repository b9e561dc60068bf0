/*
 * Compares replies with their exact bytes, from status line to body. Most builders are handed a
 * finished policy, here just "P", so their heads can be written out in full without any hashing.
 * The policy's own rules are tested separately on small pages, and indexPageReply, which derives
 * the policy from its page, is checked last for joining the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "http/Replies.h"
#include "http/ReplyJSON.h"

namespace lumvane::http {
namespace {

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The lines shared by all the heads in the table below, always between Cache-Control and the lines
// that differ by reply.
constexpr const char* kSecurity =
    "Content-Security-Policy: P\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";

// Reading a status back needs a text the server knows: an unlisted one gives nothing, even though
// it begins with a number.
TEST(HTTPStatusTest, TextsRoundTrip) {
    EXPECT_EQ(statusText(HTTPStatus::contentTooLarge), "413 Content Too Large");
    EXPECT_EQ(statusText(HTTPStatus::misdirectedRequest), "421 Misdirected Request");
    EXPECT_EQ(statusFromText("422 Unprocessable Content"), HTTPStatus::unprocessableContent);
    EXPECT_EQ(statusFromText("418 I'm a teapot"), std::nullopt);
}

TEST(RepliesTest, HeadsInTheirOrder) {
    struct Case {
        const char* name;
        Reply reply;
        std::string head;
        // Checked apart from the Connection line because the two can differ: the event stream's
        // head says close, while its flag is the true that the case itself puts in the Reply.
        bool keepsAlive;
    };
    // Extra lines come after the security lines and before Content-Length and Connection. The
    // length is the body's: the 404 body has 10 bytes up to the message, 33 of message and 2 to
    // close, which makes 45. The closing refusal and the event stream state no length, so the end
    // of the connection marks the end of their body.
    const Case cases[] = {
        {"json with extra lines", jsonReply(HTTPStatus::ok, "{}", {"Set-Cookie: a=b", "X-Two: 2"}, "P"),
         std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n") +
             kSecurity + "Set-Cookie: a=b\r\nX-Two: 2\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n",
         true},
        {"keep-alive refusal", refusalReply(RefusalReply::notFound(), core::Language::english, false, "P"),
         std::string(
             "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n") +
             kSecurity + "Content-Length: 45\r\nConnection: keep-alive\r\n\r\n",
         true},
        {"closing refusal", refusalReply(RefusalReply::bodyTooLarge(), core::Language::english, true, "P"),
         std::string("HTTP/1.1 413 Content Too Large\r\nContent-Type: application/json\r\nCache-Control: "
                     "no-store\r\n") +
             kSecurity + "Connection: close\r\n\r\n",
         false},
        {"image", resourceReply(Bytes(3, 0), "image/png", "P"),
         std::string("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n") +
             kSecurity + "Content-Length: 3\r\nConnection: keep-alive\r\n\r\n",
         true},
        {"certificate", certificateDownloadReply(Bytes(5, 1), "P"),
         std::string(
             "HTTP/1.1 200 OK\r\nContent-Type: application/x-x509-ca-cert\r\nCache-Control: no-store\r\n") +
             kSecurity +
             "Content-Disposition: attachment; filename=\"lumvane-certificate.cer\"\r\nContent-Length: 5\r\n"
             "Connection: keep-alive\r\n\r\n",
         true},
        {"event stream", Reply{eventStreamHead("P"), {}, true},
         std::string(
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n") +
             kSecurity + "Connection: close\r\n\r\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.reply.head), c.head);
        EXPECT_EQ(c.reply.keepsAlive, c.keepsAlive);
    }
}

// A refusal's body carries "reason" when the refusal has one: notFound gives the error alone,
// noSimulator both. The language changes the message but not the reason, so a client can rely on
// the latter.
TEST(RepliesTest, RefusalBodies) {
    EXPECT_EQ(text(refusalReply(RefusalReply::notFound(), core::Language::english, false, "P").body),
              "{\"error\":\"There is nothing at this address.\"}");
    EXPECT_EQ(text(refusalReply(RefusalReply::noSimulator(), core::Language::spanish, false, "P").body),
              "{\"error\":\"No hay ningún simulador en marcha que mostrar.\",\"reason\":\"noSimulator\"}");
    const Reply plain = refusalReply(RefusalReply{HTTPStatus::conflict, WebText::plain("ñ"), "x"},
                                     core::Language::english, false, "P");
    // The length counts bytes, not characters.
    EXPECT_NE(text(plain.head).find("Content-Length: " + std::to_string(plain.body.size()) + "\r\n"),
              std::string::npos);
    // {"error":"ñ","reason":"x"} has 26 characters, but ñ takes two bytes in UTF-8, so the body is
    // 27 bytes long.
    EXPECT_EQ(plain.body.size(), 27u);
}

// Slashes are written escaped, which JSON permits and a parser reads back as plain slashes. A
// value that can't be encoded turns the whole reply into "{}". The JSON library by default throws
// on invalid UTF-8 and writes NaN as null, so the encoder has to handle both cases itself.
TEST(RepliesTest, JsonBodies) {
    EXPECT_EQ(encodeReplyJSON(nlohmann::json{{"link", "https://a/b"}}), R"({"link":"https:\/\/a\/b"})");
    EXPECT_EQ(encodeReplyJSON(nlohmann::json{{"bad", "\xff"}}), "{}");
    EXPECT_EQ(encodeReplyJSON(nlohmann::json{{"n", std::nan("")}}), "{}");
}

TEST(ContentSecurityPolicyTest, InlineBlocksAreHashed) {
    const std::string emptyHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
    const std::string aHash = "'sha256-ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs='";
    struct Case {
        const char* name;
        std::string page;
        std::string scripts;
    };
    // What is hashed is the text between an exact, lowercase <script> and the first </script>
    // after it. Hashes follow the page's order with a space between them, and a page with no such
    // block gives 'none'. An unclosed tag ends the scan but keeps the hashes found before it.
    const Case cases[] = {
        {"no blocks", "<p>hi</p>", "'none'"},
        {"two blocks in order", "<script>a</script>x<script></script>", aHash + " " + emptyHash},
        {"attributes and other case are not blocks", "<script src=x>a</script><SCRIPT>a</SCRIPT>", "'none'"},
        {"an unclosed tag ends the scan", "<script>a</script><script>a", aHash},
        {"the first closing tag ends a block", "<script>a</script></script>", aHash},
        {"invalid bytes are replaced first", "<script>\xff</script>",
         "'sha256-g9VEzMIjwFfSv4DT8qMpgsMsPA244mdIINpQZHg/sJc='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are replaced before hashing, so the block holding \xff is hashed as the three
        // bytes of U+FFFD.
        EXPECT_EQ(inlineSourceHashes("script", core::replacingInvalidUtf8(c.page)), c.scripts);
    }
    EXPECT_EQ(inlineSourceHashes("style", "<style></style>"), emptyHash);
}

TEST(ContentSecurityPolicyTest, DirectivesAndWebSocketSource) {
    const std::string page = "<script>a</script>";
    // The expected policy is cut after connect-src because that is where the WebSocket source goes
    // in. Without a host nothing is added.
    const std::string base =
        "default-src 'self'; script-src 'sha256-ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs='; "
        "style-src 'none'; connect-src 'self'";
    const std::string tail = "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
    EXPECT_EQ(contentSecurityPolicy(page, std::nullopt), base + tail);
    EXPECT_EQ(contentSecurityPolicy(page, "192.168.1.20"), base + " wss://192.168.1.20:*" + tail);
    // An IPv6 address needs brackets, or its own colons could not be told from the one before the
    // port.
    EXPECT_EQ(contentSecurityPolicy(page, "fe80::1"), base + " wss://[fe80::1]:*" + tail);
}

// The page has a style block and no script, so the policy must hold a style hash and 'none' for
// scripts. The hash is matched by its prefix alone. The length of 16 is 7 for the opening tag, 1
// for the text and 8 for the closing tag.
TEST(RepliesTest, IndexPageCarriesItsOwnPolicy) {
    const std::string page = "<style>a</style>";
    const Reply reply = indexPageReply(Bytes(page.begin(), page.end()), "box.local");
    const std::string head = text(reply.head);
    EXPECT_TRUE(head.starts_with(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Security-Policy: default-src 'self'; script-src 'none'; style-src 'sha256-"));
    EXPECT_NE(head.find("connect-src 'self' wss://box.local:*;"), std::string::npos);
    EXPECT_TRUE(head.ends_with("Content-Length: 16\r\nConnection: keep-alive\r\n\r\n"));
}

}  // namespace
}  // namespace lumvane::http

/*
 * Checks the HTML page that offers the certificate and explains how to install it, from a single
 * card up to the full HTTP reply. cards() describes the install steps, renderCard() turns one into
 * markup, rows() puts the fingerprint card before them, html() wraps the rows in a document, and
 * reply() adds the status line and headers. Many checks rely on the page having one element per
 * line, so a changed line break in the markup moves the indices used here.
 */
#include <gtest/gtest.h>

#include "base/Html.h"
#include "http/Replies.h"
#include "pageapi/CertificatePage.h"
#include "pageapi/GateFixture.h"
#include "texts/CommonTexts.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageapi {
namespace {

namespace page = certificate_page;

const certificates::ServedCertificate& served() {
    return testing::testServedCertificate();
}

// Splits at each newline and keeps empty lines. The rest after the last newline is always added,
// so "a\nb" gives two lines, a text without a newline gives one, and a text ending in a newline
// gives an extra empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(CertificatePage, DocumentIsOneElementPerLineInThePagesLanguage) {
    for (const auto language : {core::Language::english, core::Language::spanish}) {
        const auto lines = linesOf(page::html(served(), language));
        // 18 lines up to the rows, 5 rows (one card each), then main, body and html.
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines[0], "<!DOCTYPE html>");
        EXPECT_EQ(lines[1],
                  language == core::Language::spanish ? "<html lang=\"es\">" : "<html lang=\"en\">");
        EXPECT_EQ(lines[6],
                  "<title>" + core::htmlEscaped(texts::web_title_certificate().text(language)) + "</title>");
        EXPECT_EQ(lines[12], "<section class=\"glass hero\">");
        EXPECT_EQ(lines[16], "<a class=\"primary\" href=\"/certificate/download\">" +
                                 core::htmlEscaped(texts::web_btn_certificate_download().text(language)) +
                                 "</a>");
        EXPECT_TRUE(lines[18].starts_with("<div class=\"rows\"><details class=\"glass card\">"));
        EXPECT_TRUE(lines[22].ends_with("</details></div>"));
        EXPECT_EQ(lines[23], "</main>");
        EXPECT_EQ(lines[25], "</html>");
    }
    EXPECT_NE(page::html(served(), core::Language::spanish).find("Confía"), std::string::npos);
}

TEST(CertificatePage, FingerprintCardComesFirstThenTheFourInstallCards) {
    const auto rows = linesOf(page::rows(served(), core::Language::english));
    // One fingerprint card plus four install cards, each on a single line, so the index of a line
    // is also the index of its card.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[0].find("<p class=\"fingerprint\">" + served().fingerprint + "</p>"), std::string::npos);
    EXPECT_NE(rows[1].find(texts::common_title_certificate_iphone().text(core::Language::english)),
              std::string::npos);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.starts_with("<details class=\"glass card\"><summary>"));
        EXPECT_NE(
            row.find("<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M9 5l7 7-7 7\"/></svg>"),
            std::string::npos);
    }
}

TEST(CertificatePage, CardsShapeTheirListsAndNotes) {
    const auto cards = page::cards("My CA");
    ASSERT_EQ(cards.size(), 4u);
    const std::string iphone = page::renderCard(cards[0], core::Language::english);
    EXPECT_NE(iphone.find("<ol><li>"), std::string::npos);
    EXPECT_NE(iphone.find("My CA"), std::string::npos);
    EXPECT_NE(iphone.find("<p class=\"small\">"), std::string::npos);
    EXPECT_NE(page::renderCard(cards[2], core::Language::english).find("<ol>"), std::string::npos);
    // The fourth card has the other shape: a lead paragraph right after the summary, a bulleted
    // list instead of a numbered one, and no small note.
    const std::string without = page::renderCard(cards[3], core::Language::english);
    EXPECT_NE(without.find("</summary><p>"), std::string::npos);  // the lead
    EXPECT_NE(without.find("<ul>"), std::string::npos);
    EXPECT_EQ(without.find("class=\"small\""), std::string::npos);
    // This searches the whole card, not just its attributes, so a text containing "open" in lower
    // case would fail the check as well.
    EXPECT_EQ(without.find("open"), std::string::npos);
}

TEST(CertificatePage, TrustStepNamesTheAuthorityOrAFallback) {
    // The test certificate's subject is "localhost".
    EXPECT_NE(page::rows(served(), core::Language::english).find("full trust for localhost"),
              std::string::npos);
    // The name given to cards() must reach the rendered step, so a fixed text in its place would
    // fail here.
    EXPECT_NE(page::renderCard(page::cards("Lumvane authority")[0], core::Language::english)
                  .find("Lumvane authority"),
              std::string::npos);
}

TEST(CertificatePage, DetailsAreAClosedGlassCard) {
    // Compared in full, because the other tests look for parts of this exact markup. There is no
    // open attribute, so the card starts closed.
    EXPECT_EQ(page::details("T", "B"),
              "<details class=\"glass card\"><summary>T<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
              "<path d=\"M9 5l7 7-7 7\"/></svg></summary>B</details>");
}

TEST(CertificatePage, ReplyCarriesItsOwnPolicyOrSaysTheCertificateIsNotReady) {
    server::ClientConnection connection("192.168.1.20", "peer", core::Clock::system());
    // The reply takes its language from the connection, so the document it is compared with below
    // has to be built in Spanish too.
    connection.setLanguage(core::Language::spanish);
    const std::string replies[] = {testing::textOf(page::reply(served(), connection)),
                                   testing::textOf(page::reply(std::nullopt, connection))};
    const std::string document = page::html(served(), core::Language::spanish);
    // The policy is computed from the document's own text, so the expected header must come from
    // the same HTML that the reply sends.
    const std::string policy = http::contentSecurityPolicy(document, std::nullopt);
    // The match runs from the start of the reply, so it fixes the order of the headers as well as
    // their values.
    EXPECT_TRUE(
        replies[0].starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Cache-Control: no-store\r\nContent-Security-Policy: " +
                               policy + "\r\n"));
    EXPECT_NE(policy.find("script-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("style-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("wss:"), std::string::npos);
    // size() counts bytes, not characters, which is what Content-Length needs. The Spanish text
    // makes this count, since a letter such as "í" takes two bytes in UTF-8.
    EXPECT_NE(replies[0].find("Content-Length: " + std::to_string(document.size()) +
                              "\r\nConnection: keep-alive\r\n\r\n<!DOCTYPE html>"),
              std::string::npos);
    EXPECT_TRUE(replies[1].starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
}

}  // namespace
}  // namespace lumvane::pageapi

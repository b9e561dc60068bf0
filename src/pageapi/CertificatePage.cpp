/*
 * Renders the page from which a visitor downloads the certificate to trust, as one HTML document
 * with its style inline. The way in is reply: it refuses while no certificate is served, otherwise
 * html lays out the page, rows adds the fingerprint and the cards, and renderCard turns each card
 * into a collapsible block. Localised texts pass through escapedText where they enter the markup;
 * the helpers paragraph and details join finished markup and escape nothing. The security policy
 * comes last, from the complete document.
 */
#include "pageapi/CertificatePage.h"

#include "base/Html.h"
#include "http/RefusalReply.h"
#include "http/Replies.h"
#include "texts/CommonTexts.h"
#include "texts/PageapiTexts.h"
#include "texts/ServerTexts.h"

namespace lumvane::pageapi::certificate_page {
namespace {

// The page's one style sheet: the glass look of the main page, light and dark.
constexpr std::string_view kStyle =
    R"(:root{--stage:linear-gradient(180deg,#d9e2ee,#bfcee1 55%,#9fb3ce);--sky-bottom:#9fb3ce;--glass:rgba(255,255,255,.6);--glass-strong:rgba(255,255,255,.94);--glass-border:rgba(255,255,255,.9);--text:#0c1a26;--secondary:#374a5f;--separator:rgba(12,26,38,.1);--fill:rgba(12,26,38,.06);--accent:#0a4fb3;--on-accent:#ffffff;color-scheme:light dark}
@media (prefers-color-scheme:dark){:root{--stage:linear-gradient(180deg,#0c1420,#121d2d 55%,#19293d);--sky-bottom:#19293d;--glass:rgba(30,46,68,.55);--glass-strong:rgba(30,46,68,.94);--glass-border:rgba(255,255,255,.13);--text:#eef5fa;--secondary:#bccad8;--separator:rgba(238,245,250,.1);--fill:rgba(238,245,250,.08);--accent:#8cc2ff;--on-accent:#06203d}}
*{box-sizing:border-box}
html{background:var(--sky-bottom)}
body{margin:0;min-height:100vh;min-height:100dvh;display:grid;place-items:center;background:var(--stage);color:var(--text);font:15px/1.45 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif}
main{display:grid;gap:8px;width:100%;max-width:460px;padding:max(12px,env(safe-area-inset-top)) max(12px,env(safe-area-inset-right)) max(12px,env(safe-area-inset-bottom)) max(12px,env(safe-area-inset-left))}
@media (min-width:760px){main{max-width:880px;grid-template-columns:1fr 1fr;gap:12px;align-items:start}}
.rows{display:grid;gap:inherit}
.glass{background:var(--glass);-webkit-backdrop-filter:blur(18px) saturate(170%);backdrop-filter:blur(18px) saturate(170%);border:1px solid var(--glass-border)}
@media (prefers-reduced-transparency:reduce){.glass{background:var(--glass-strong);-webkit-backdrop-filter:none;backdrop-filter:none}}
.hero{display:grid;justify-items:center;text-align:center;gap:10px;padding:24px;border-radius:24px}
.hero img{width:56px;height:56px;border-radius:12px}
.hero h1{margin:0;font-size:20px;font-weight:700}
.hero p{margin:0;color:var(--secondary)}
.primary{display:flex;align-items:center;justify-content:center;width:100%;height:44px;border-radius:12px;background:var(--accent);color:var(--on-accent);font-weight:600;text-decoration:none}
.card{border-radius:16px;padding:0 16px}
.card summary{display:flex;align-items:center;justify-content:space-between;gap:8px;padding:14px 0;font-weight:600;cursor:pointer;list-style:none}
.card summary::-webkit-details-marker{display:none}
.card summary svg{width:18px;height:18px;flex:none;fill:none;stroke:var(--secondary);stroke-width:2.4;stroke-linecap:round;stroke-linejoin:round;transition:transform .2s ease-out}
.card[open] summary svg{transform:rotate(90deg)}
@media (prefers-reduced-motion:reduce){.card summary svg{transition:none}}
.card p{margin:0 0 12px}
.card ol,.card ul{margin:0 0 12px;padding-left:22px}
.card li::marker{font-weight:700}
.card li+li{margin-top:6px}
.small{font-size:13px;color:var(--secondary)}
.fingerprint{font:14px/1.4 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;overflow-wrap:anywhere;word-break:break-all;padding:10px 12px;border-radius:10px;background:var(--fill)}
)";

// The style sheet on one line, so the document keeps one element per line.
std::string styleSheet() {
    // Breaks are removed without a space in their place, so kStyle may break only where no space
    // is needed, as after a closing brace; a value split after "1px" would run into the next word.
    std::string sheet(kStyle);
    std::erase(sheet, '\n');
    return sheet;
}

// `text` and `classes` go in as they are, so callers pass escaped text; without classes the tag
// carries no class attribute.
std::string paragraph(std::string_view text, std::string_view classes = {}) {
    const std::string open = classes.empty() ? "<p>" : "<p class=\"" + std::string(classes) + "\">";
    return open + std::string(text) + "</p>";
}

// The name the trust step gives the certificate a visitor installs.
std::string trustedNameOf(const certificates::ServedCertificate& served) {
    // The trust step needs a name even when the certificate has no subject summary, hence the
    // fixed fallback.
    return served.certificateToTrust().subjectSummary().value_or("Lumvane authority");
}

}  // namespace

// The cards in page order. Title and lead are text keys, looked up only in renderCard where the
// language is known, while the steps are already texts with their arguments. The trusted name
// enters just the iPhone trust step. The fields are set by position, so the order here must follow
// that of Card.
std::vector<Card> cards(const std::string& trustedName) {
    return {
        Card{"common_title_certificate_iphone",
             std::nullopt,
             true,
             {texts::common_msg_ios_step_allow(), texts::common_msg_ios_step_install(),
              texts::common_msg_ios_step_trust(trustedName), texts::common_msg_ios_step_open_again()},
             true},
        Card{"web_title_certificate_other",
             std::nullopt,
             false,
             {texts::certificate_msg_steps_mac(), texts::certificate_msg_steps_firefox(),
              texts::certificate_msg_steps_other()},
             true},
        Card{"common_title_certificate_android",
             std::nullopt,
             true,
             {texts::common_msg_android_step_download(), texts::common_msg_android_step_install(),
              texts::common_msg_android_step_open_again()},
             true},
        Card{"common_title_certificate_without",
             "common_msg_certificate_without",
             false,
             {texts::common_msg_warning_safari(), texts::common_msg_warning_chrome(),
              texts::common_msg_warning_firefox(), texts::common_msg_warning_other()},
             false},
    };
}

// Takes title and body as finished markup. There is no open attribute, so the block starts folded;
// the arrow is hidden from screen readers, and the style sheet turns it a quarter when the block
// opens.
std::string details(std::string_view title, std::string_view body) {
    return "<details class=\"glass card\"><summary>" + std::string(title) +
           "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M9 5l7 7-7 7\"/></svg></summary>" +
           std::string(body) + "</details>";
}

std::string renderCard(const Card& card, core::Language language) {
    std::string body;
    if (card.lead)
        body += paragraph(escapedText(core::LocalizedText{*card.lead, {}}, language));
    // One variable names both tags, so the list closes as it opened.
    const char* list = card.isNumbered ? "ol" : "ul";
    body += std::string("<") + list + ">";
    for (const auto& step : card.steps)
        body += "<li>" + escapedText(step, language) + "</li>";
    body += std::string("</") + list + ">";
    if (card.notesThatStepsVary)
        body += paragraph(escapedText(texts::common_msg_certificate_steps_vary(), language), "small");
    return details(escapedText(core::LocalizedText{card.title, {}}, language), body);
}

std::string rows(const certificates::ServedCertificate& served, core::Language language) {
    // The fingerprint is a plain string and not a localised text, so it is escaped directly. Its
    // row comes first and needs no break before it; the four cards then each bring their own,
    // which puts five rows on five lines.
    std::string result =
        details(escapedText(texts::web_title_certificate_fingerprint(), language),
                paragraph(core::htmlEscaped(served.fingerprint), "fingerprint") +
                    paragraph(escapedText(texts::web_msg_certificate_fingerprint(), language)));
    for (const Card& card : cards(trustedNameOf(served)))
        result += "\n" + renderCard(card, language);
    return result;
}

std::string html(const certificates::ServedCertificate& served, core::Language language) {
    // Escaped once and used twice, in the title element and in the heading.
    const std::string title = escapedText(texts::web_title_certificate(), language);
    // One entry per line of output, except the rows entry, which brings its own breaks. The icon
    // and download addresses are paths without a host, so they work under whichever name or
    // address the visitor used.
    const std::vector<std::string> lines = {
        "<!DOCTYPE html>",
        std::string("<html lang=\"") + (language == core::Language::spanish ? "es" : "en") + "\">",
        "<head>",
        "<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">",
        "<meta name=\"color-scheme\" content=\"light dark\">",
        "<title>" + title + "</title>",
        "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">",
        "<style>" + styleSheet() + "</style>",
        "</head>",
        "<body>",
        "<main>",
        "<section class=\"glass hero\">",
        "<picture><source srcset=\"/icon-dark.png\" media=\"(prefers-color-scheme: dark)\">"
        "<img src=\"/icon.png\" alt=\"\" width=\"56\" height=\"56\"></picture>",
        "<h1>" + title + "</h1>",
        paragraph(escapedText(texts::web_msg_certificate_intro(), language)),
        "<a class=\"primary\" href=\"/certificate/download\">" +
            escapedText(texts::web_btn_certificate_download(), language) + "</a>",
        "</section>",
        "<div class=\"rows\">" + rows(served, language) + "</div>",
        "</main>",
        "</body>",
        "</html>",
    };
    // Breaks go between lines only: the test for an empty document skips the one before the
    // doctype, and none follows the closing html tag.
    std::string document;
    for (const auto& line : lines) {
        if (!document.empty())
            document += '\n';
        document += line;
    }
    return document;
}

http::Reply reply(const std::optional<certificates::ServedCertificate>& served,
                  const server::ClientConnection& connection) {
    // The page needs a certificate for its fingerprint and trusted name, so without one the answer
    // is a 503 refusal.
    if (!served) {
        return server::refusalFor(connection, {http::HTTPStatus::serviceUnavailable,
                                               texts::server_msg_certificate_not_ready(), std::nullopt});
    }
    const std::string document = html(*served, connection.language());
    // The policy is computed from the very text that is sent, so nothing may alter `document`
    // between here and the reply.
    const std::string policy = http::contentSecurityPolicy(document, std::nullopt);
    return http::resourceReply(core::Bytes(document.begin(), document.end()), "text/html; charset=utf-8",
                               policy);
}

}  // namespace lumvane::pageapi::certificate_page

namespace lumvane::pageapi {

std::string escapedText(const core::LocalizedText& text, core::Language language) {
    // Localise first, escape second: arguments put into the text are then escaped with it, so an
    // ampersand in a trusted name reaches the page as an entity.
    return core::htmlEscaped(text.text(language));
}

}  // namespace lumvane::pageapi

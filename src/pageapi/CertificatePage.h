#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificates/ServedCertificate.h"
#include "server/ClientConnection.h"
#include "texts/Texts.h"

namespace lumvane::pageapi {

// "GET /certificate": the page that explains, before a browser trusts this machine's authority,
// how to install and trust the certificate on each kind of device, and shows the served
// certificate's fingerprint to compare. Built anew for every request, so a new certificate shows
// at once. Pure functions; thread-safe.
namespace certificate_page {

// One install card: a title, an optional lead paragraph, the steps as a numbered or plain list,
// and whether a small note says the steps vary. Texts are keys of the "Localizable" table.
struct Card {
    std::string title;
    std::optional<std::string> lead;
    bool isNumbered = false;
    std::vector<core::LocalizedText> steps;
    bool notesThatStepsVary = false;
};

// The four install cards, in the order the page shows them; the trust step names `trustedName`.
std::vector<Card> cards(const std::string& trustedName);

// The page, or 503 "server_msg_certificate_not_ready" while nothing is served.
http::Reply reply(const std::optional<certificates::ServedCertificate>& served,
                  const server::ClientConnection& connection);

// The page document in `language`, one element per line.
std::string html(const certificates::ServedCertificate& served, core::Language language);

// The fingerprint card followed by the install cards, joined by line feeds.
std::string rows(const certificates::ServedCertificate& served, core::Language language);

// One card's details element, without line feeds.
std::string renderCard(const Card& card, core::Language language);

// A closed details element of the classes "glass card": the title and a chevron, then `body`.
std::string details(std::string_view title, std::string_view body);

}  // namespace certificate_page

// The text of `text` in `language`, escaped for HTML.
std::string escapedText(const core::LocalizedText& text, core::Language language);

}  // namespace lumvane::pageapi

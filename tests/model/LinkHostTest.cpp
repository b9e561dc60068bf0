/*
 * Tables for choosing the host name that goes into links, and for the address where a certificate
 * can be downloaded. Both are plain functions of their arguments, so no fixture is needed.
 */
#include <gtest/gtest.h>

#include "model/LinkHost.h"

namespace lumvane::shell {
namespace {

TEST(LinkHost, OwnNameThenChosenAddressThenLocalName) {
    struct Case {
        const char* name;
        LinkHostFacts facts;
        std::optional<std::string> host;
    };
    // The certificate's name wins, then the address if it was chosen and exists, then the lowered
    // local name with ".local". An address that was not chosen is never a fallback: the last case
    // has one and still gives no host.
    const Case cases[] = {
        {"localNameIsLowered", {std::nullopt, "Ana-MacBook", false, "192.168.1.4"}, "ana-macbook.local"},
        {"chosenAddress", {std::nullopt, "Ana-MacBook", true, "192.168.1.4"}, "192.168.1.4"},
        {"chosenWithoutAnAddress", {std::nullopt, "Ana-MacBook", true, std::nullopt}, "ana-macbook.local"},
        {"ownCertificateWinsOverTheChoice",
         {"Mac.Example.COM", "Ana-MacBook", true, "192.168.1.4"},
         "mac.example.com"},
        {"addressWithoutAName", {std::nullopt, std::nullopt, true, "10.0.0.2"}, "10.0.0.2"},
        {"nothingToName", {std::nullopt, std::nullopt, true, std::nullopt}, std::nullopt},
        {"emptyNameIsNoName", {std::nullopt, "", false, "10.0.0.2"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linkHost(c.facts), c.host);
    }
}

TEST(LinkHost, CertificateDownloadOnlyForTheMacCertificate) {
    // Only a definite false gives a link; true and unknown both give none. Without a host the link
    // falls back to localhost.
    EXPECT_EQ(certificateDownloadURL(false, std::nullopt, 47380), "https://localhost:47380/certificate");
    EXPECT_EQ(certificateDownloadURL(false, "mac.local", 8443), "https://mac.local:8443/certificate");
    EXPECT_EQ(certificateDownloadURL(true, "mac.example.com", 47380), std::nullopt);
    EXPECT_EQ(certificateDownloadURL(std::nullopt, "mac.local", 47380), std::nullopt);
}

}  // namespace
}  // namespace lumvane::shell

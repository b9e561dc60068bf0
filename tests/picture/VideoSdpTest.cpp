#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "picture/VideoSdp.h"

namespace lumvane::picture {
namespace {

// The parts of receive-only video offers that matter here, in the shapes the three browser engines
// write (session lines, then the video section's formats in their own order), with CRLF endings
// as on the wire.
std::string crlf(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

const std::string kSession =
    "v=0\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE 0\n";

// Chromium: VP8 first, H.264 in baseline and constrained baseline, each in both packetization
// modes, then High and Main.
const std::string kChromium =
    crlf(kSession +
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 106 108 112 116\n"
         "c=IN IP4 0.0.0.0\n"
         "a=mid:0\n"
         "a=recvonly\n"
         "a=rtpmap:96 VP8/90000\n"
         "a=rtcp-fb:96 nack\n"
         "a=rtpmap:97 rtx/90000\n"
         "a=fmtp:97 apt=96\n"
         "a=rtpmap:102 H264/90000\n"
         "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\n"
         "a=rtpmap:103 rtx/90000\n"
         "a=fmtp:103 apt=102\n"
         "a=rtpmap:104 H264/90000\n"
         "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\n"
         "a=rtpmap:106 H264/90000\n"
         "a=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\n"
         "a=rtpmap:108 H264/90000\n"
         "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f\n"
         "a=rtpmap:112 H264/90000\n"
         "a=fmtp:112 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64001f\n"
         "a=rtpmap:116 H264/90000\n"
         "a=fmtp:116 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f\n");

// Firefox: the fmtp lines come before the rtpmap lines, parameters in another order, and its
// mode 0 format carries no packetization-mode at all.
const std::string kFirefox =
    crlf(kSession +
         "m=video 9 UDP/TLS/RTP/SAVPF 120 124 121 125 126 127 97 98\n"
         "c=IN IP4 0.0.0.0\n"
         "a=recvonly\n"
         "a=fmtp:126 profile-level-id=42e01f;level-asymmetry-allowed=1;packetization-mode=1\n"
         "a=fmtp:97 profile-level-id=42e01f;level-asymmetry-allowed=1\n"
         "a=fmtp:120 max-fs=12288;max-fr=60\n"
         "a=mid:0\n"
         "a=rtpmap:120 VP8/90000\n"
         "a=rtpmap:121 VP9/90000\n"
         "a=rtpmap:126 H264/90000\n"
         "a=rtpmap:97 H264/90000\n");

// Safari: High first, then constrained baseline.
const std::string kSafari =
    crlf(kSession +
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 100 127 125\n"
         "a=recvonly\n"
         "a=rtpmap:96 H264/90000\n"
         "a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c1f\n"
         "a=rtpmap:98 H264/90000\n"
         "a=fmtp:98 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\n"
         "a=rtpmap:100 H264/90000\n"
         "a=fmtp:100 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=640c1f\n"
         "a=rtpmap:127 H264/90000\n"
         "a=fmtp:127 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f\n"
         "a=rtpmap:125 VP8/90000\n");

std::string videoOffer(const std::string& formats) {
    return kSession + "m=video 9 UDP/TLS/RTP/SAVPF 100\n" + formats;
}

TEST(VideoSdpTest, ChoosesTheBestH264FormatAnOfferAllows) {
    struct Case {
        const char* name;
        std::string offer;
        std::optional<H264Choice> chosen;
    };
    const std::vector<Case> cases = {
        {"Chromium", kChromium, H264Choice{106, "42e01f"}},
        {"Firefox", kFirefox, H264Choice{126, "42e01f"}},
        {"Safari", kSafari, H264Choice{98, "42e01f"}},
        {"baseline over main",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=1;profile-level-id=4d0028\n"
                    "a=rtpmap:101 h264/90000\na=fmtp:101 packetization-mode=1;profile-level-id=42001f\n"),
         H264Choice{101, "42001f"}},
        {"main alone",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=1;profile-level-id=4D0032\n"),
         H264Choice{100, "4d0032"}},
        {"no profile-level-id is baseline",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=1\n"), H264Choice{100, ""}},
        {"High only",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=1;profile-level-id=64001f\n"),
         std::nullopt},
        {"mode 0 only",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=0;profile-level-id=42e01f\n"),
         std::nullopt},
        {"no fmtp line", videoOffer("a=rtpmap:100 H264/90000\n"), std::nullopt},
        {"broken id",
         videoOffer("a=rtpmap:100 H264/90000\na=fmtp:100 packetization-mode=1;profile-level-id=42e0zz\n"),
         std::nullopt},
        {"VP8 only", videoOffer("a=rtpmap:100 VP8/90000\n"), std::nullopt},
        {"H.264 outside the video section",
         kSession +
             "m=audio 9 UDP/TLS/RTP/SAVPF 100\na=rtpmap:100 H264/90000\n"
             "a=fmtp:100 packetization-mode=1;profile-level-id=42e01f\nm=video 9 UDP/TLS/RTP/SAVPF 96\n"
             "a=rtpmap:96 VP8/90000\n",
         std::nullopt},
        {"payload type out of range",
         videoOffer("a=rtpmap:300 H264/90000\na=fmtp:300 packetization-mode=1;profile-level-id=42e01f\n"),
         std::nullopt},
        {"not SDP", "{\"type\":\"offer\"}", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(chooseH264(test.offer), test.chosen) << test.name;
}

TEST(VideoSdpTest, TheAnswerCarriesTheChosenProfileLevelId) {
    const std::string answer =
        "m=video 9 UDP/TLS/RTP/SAVPF 106 109\r\n"
        "a=rtpmap:106 H264/90000\r\n"
        "a=fmtp:106 packetization-mode=1;level-asymmetry-allowed=1\r\n"
        "a=fmtp:109 apt=106\r\n";
    EXPECT_EQ(withProfileLevelId(answer, {106, "42e01f"}),
              "m=video 9 UDP/TLS/RTP/SAVPF 106 109\r\n"
              "a=rtpmap:106 H264/90000\r\n"
              "a=fmtp:106 packetization-mode=1;level-asymmetry-allowed=1;profile-level-id=42e01f\r\n"
              "a=fmtp:109 apt=106\r\n");
    // An offer without an id is answered with the id a receiver reads it as.
    EXPECT_NE(withProfileLevelId(answer, {106, ""}).find("asymmetry-allowed=1;profile-level-id=42000a\r\n"),
              std::string::npos);
    // A line that has an id, or no fmtp line for the payload type, is left as it is.
    const std::string withId = "a=fmtp:106 packetization-mode=1;profile-level-id=42c028\n";
    EXPECT_EQ(withProfileLevelId(withId, {106, "42e01f"}), withId);
    EXPECT_EQ(withProfileLevelId(answer, {107, "42e01f"}), answer);
}

// A page's offer may name only candidates it could have on its own network: the server sends
// STUN to each, so any other address and port would be reached on the page's behalf.
TEST(VideoSdpTest, OffersKeepOnlyCandidatesNearThePeer) {
    const auto candidate = [](const std::string& address) {
        return "a=candidate:1 1 udp 2122260223 " + address + " 54400 typ host generation 0\r\n";
    };
    const struct {
        const char* peer;
        const char* address;
        bool kept;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20", true},       // the peer itself
        {"192.168.1.20", "10.0.0.7", true},           // another private network of the peer
        {"192.168.1.20", "169.254.3.4", true},        // link-local
        {"192.168.1.20", "127.0.0.1", false},         // this machine's own services
        {"192.168.1.20", "8.8.8.8", false},           // the internet
        {"192.168.1.20", "fe80::1", false},           // the other family
        {"192.168.1.20", "4b1e5a6c-1f.local", true},  // a browser's private name
        {"192.168.1.20", "evil.example", false},
        {"127.0.0.1", "127.0.0.1", true},  // a page on this machine
        {"::1", "::1", true},
        {"fe80::2", "fe80::9", true},
        {"2001:db8:1:2::5", "2001:db8:1:2::77", true},  // the peer's own /64
        {"2001:db8:1:2::5", "2001:db8:9:9::77", false},
        {"2001:db8:1:2::5", "::1", false},
        {"2001:db8:1:2::5", "fd00::3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " naming " + c.address);
        const std::string offer =
            "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + candidate(c.address) + "a=end\r\n";
        const std::string kept = withNearbyCandidates(offer, c.peer);
        EXPECT_EQ(kept, c.kept ? offer : "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=end\r\n");
    }
    EXPECT_EQ(withNearbyCandidates("a=candidate:1 1 udp\r\nx", "10.0.0.1"), "x") << "a line cut short";
}

}  // namespace
}  // namespace lumvane::picture

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::picture {

// What a page's offer allows for the H.264 track we send.
struct H264Choice {
    int payloadType = 0;
    std::string profileLevelId;  // six hexadecimal digits as offered, lower case; empty when absent

    bool operator==(const H264Choice&) const = default;
};

// The H.264 format to answer a page's offer with, read from the raw "a=rtpmap" and "a=fmtp" lines
// of its first video section: H264/90000 with packetization-mode=1, preferring constrained
// baseline (profile 42e0), then baseline (4200), then main (4d00), which all decode the
// constrained baseline stream we send. High profiles are never chosen. None when the offer has no
// such format (or is no SDP at all). Pure; outside input is read, never trusted.
std::optional<H264Choice> chooseH264(std::string_view offer);

// The answer with "profile-level-id=" added to the fmtp line of `choice`'s payload type when that
// line lacks one: a missing id reads as level 1 baseline to a receiver. Other lines are unchanged.
std::string withProfileLevelId(std::string answer, const H264Choice& choice);

// The offer without the "a=candidate" lines that a page at `peerAddress` cannot have sent from
// its own network: an address of the other family, or one outside the local network (the private
// and link-local ranges, the peer's own /64 in IPv6, the peer's own address); loopback only for a
// loopback peer. Host names (a browser's ".local" names) are kept. Every other line is unchanged.
// Without this a page could make the server send to any address and port it names. Pure.
std::string withNearbyCandidates(std::string_view offer, std::string_view peerAddress);

}  // namespace lumvane::picture

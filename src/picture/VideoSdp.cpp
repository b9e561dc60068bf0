/*
 * Reads and edits session descriptions as plain text lines. For an offer it picks the H.264
 * payload type to answer with, in two passes: collect the formats of the first video section, then
 * rank them by profile. The resulting choice later tells withProfileLevelId which fmtp line of the
 * answer to complete. Separately, withNearbyCandidates copies an offer and leaves out candidates
 * whose address doesn't fit the page's own, comparing addresses as bytes. Malformed lines are
 * skipped or passed through, and no function here keeps state.
 */
#include "picture/VideoSdp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace lumvane::picture {
namespace {

// Profiles we may answer, best first: constrained baseline, baseline, main.
constexpr std::array<std::string_view, 3> kProfiles = {"42e0", "4200", "4d00"};
// What RFC 6184 reads an absent profile-level-id as: baseline, level 1.
constexpr std::string_view kDefaultProfileLevelId = "42000a";

std::string lowered(std::string_view text) {
    std::string out(text);
    // Taken as unsigned char because tolower is undefined for negative values other than EOF,
    // which bytes above 127 can be as plain char.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is stripped here too, so lines ending in CRLF and in LF alone compare
    // alike.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The lines are views into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(trimmed(text.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "a=<name>:<pt> <rest>" gives the payload type and the rest.
std::optional<std::pair<int, std::string_view>> attribute(std::string_view line, std::string_view name) {
    if (!line.starts_with(name))
        return std::nullopt;
    line.remove_prefix(name.size());
    int payloadType = -1;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), payloadType);
    // Payload types are seven bits wide, hence 127. The test for the end of the line comes before
    // *end is read, so a line that stops after the number is refused without reading past it.
    if (error != std::errc() || payloadType < 0 || payloadType > 127 || end == line.data() + line.size() ||
        *end != ' ')
        return std::nullopt;
    return std::pair{payloadType, trimmed(std::string_view(end + 1, line.data() + line.size() - end - 1))};
}

// Turns "Packetization-Mode=1; profile-level-id=42E01F" into lower-case names and values. Items
// without "=" are dropped, and of a repeated name the last value stays.
std::map<std::string, std::string> fmtpParameters(std::string_view text) {
    std::map<std::string, std::string> parameters;
    while (!text.empty()) {
        const auto end = text.find(';');
        const auto item = trimmed(text.substr(0, end));
        if (const auto equals = item.find('='); equals != std::string_view::npos)
            parameters[lowered(trimmed(item.substr(0, equals)))] = lowered(trimmed(item.substr(equals + 1)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parameters;
}

// True for an empty text as well, so the caller checks the length first.
bool isHexadecimal(std::string_view text) {
    return std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::optional<H264Choice> chooseH264(std::string_view offer) {
    const auto lines = linesOf(offer);
    const auto video =
        std::ranges::find_if(lines, [](std::string_view line) { return line.starts_with("m=video "); });
    if (video == lines.end())
        return std::nullopt;

    std::vector<int> h264;  // in the offer's order
    std::map<int, std::map<std::string, std::string>> formats;
    // Stops at the next media section, whose formats belong to another track. Both kinds of line
    // are collected before any is judged, as an fmtp line may come before its rtpmap.
    for (auto line = video + 1; line != lines.end() && !line->starts_with("m="); ++line) {
        if (const auto map = attribute(*line, "a=rtpmap:"); map && lowered(map->second) == "h264/90000")
            h264.push_back(map->first);
        else if (const auto fmtp = attribute(*line, "a=fmtp:"))
            formats[fmtp->first] = fmtpParameters(fmtp->second);
    }

    std::optional<H264Choice> best;
    // One past the last rank, so an unlisted profile, which find also places there, can't win. The
    // strict comparison below keeps the earlier of two equals.
    std::size_t bestRank = kProfiles.size();
    for (const int payloadType : h264) {
        auto& parameters = formats[payloadType];
        // A format without an fmtp line gets an empty map here, so its mode reads as "" and it is
        // passed over.
        if (parameters["packetization-mode"] != "1")
            continue;
        const auto found = parameters.find("profile-level-id");
        const std::string id =
            found == parameters.end() ? std::string(kDefaultProfileLevelId) : found->second;
        if (id.size() != 6 || !isHexadecimal(id))
            continue;
        // Only the first four digits count; the last two are the level. Of 4d001f, 42e01f and
        // 640028 the ranks are 2, 0 and 3, so 42e01f is chosen.
        const auto rank = static_cast<std::size_t>(
            std::ranges::find(kProfiles, std::string_view(id).substr(0, 4)) - kProfiles.begin());
        if (rank < bestRank) {
            bestRank = rank;
            // A missing id is ranked as the default but stored empty, so that the choice still
            // shows what the page offered.
            best = H264Choice{payloadType, found == parameters.end() ? std::string() : id};
        }
    }
    return best;
}

std::string withProfileLevelId(std::string answer, const H264Choice& choice) {
    const auto id =
        choice.profileLevelId.empty() ? std::string(kDefaultProfileLevelId) : choice.profileLevelId;
    // The space at the end keeps payload type 9 from matching the line of 96.
    const auto prefix = "a=fmtp:" + std::to_string(choice.payloadType) + " ";
    for (std::size_t start = 0; start < answer.size();) {
        auto end = answer.find('\n', start);
        if (end == std::string::npos)
            end = answer.size();
        const std::string_view line(answer.data() + start, end - start);
        if (line.starts_with(prefix)) {
            if (lowered(line).find("profile-level-id=") != std::string::npos)
                return answer;
            // Inserted before the carriage return, so that the line keeps its CRLF ending. The
            // insertion may move the string's storage and leave `line` dangling, hence the return
            // right after it.
            const auto at = line.ends_with('\r') ? end - 1 : end;
            answer.insert(at, ";profile-level-id=" + id);
            return answer;
        }
        start = end + 1;
    }
    return answer;
}

namespace {

// An address in network order: 4 bytes for IPv4, 16 for IPv6; none for anything else.
std::optional<std::vector<std::uint8_t>> addressBytes(std::string_view text) {
    // inet_pton needs a terminated string, which a view doesn't promise. The length of the result,
    // 4 or 16, is how the functions below tell the families apart.
    const std::string copy(text);
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET, copy.c_str(), bytes.data()) == 1)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4);
    if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) == 1)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return std::nullopt;
}

bool isLoopback(const std::vector<std::uint8_t>& a) {
    if (a.size() == 4)
        return a[0] == 127;
    // In IPv6 only ::1 is loopback: fifteen zero bytes and a one. In IPv4 it is the whole range
    // that starts with 127.
    return std::all_of(a.begin(), a.end() - 1, [](std::uint8_t b) { return b == 0; }) && a.back() == 1;
}

bool isLocalNetwork(const std::vector<std::uint8_t>& a) {
    // The mask keeps the upper half of the second byte, so 172.16 to 172.31 match: 20 & 0xF0 is
    // 16, while 32 & 0xF0 is 32.
    if (a.size() == 4)
        return a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
               (a[0] == 169 && a[1] == 254);
    // fe80::/10 fixes ten bits, so the second byte may run from 0x80 to 0xBF. fc00::/7 covers a
    // first byte of 0xFC or 0xFD.
    return (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) || (a[0] & 0xFE) == 0xFC;
}

// Whether a candidate at `candidate` may come from a page at `peer`.
bool isNearby(const std::vector<std::uint8_t>& candidate, const std::vector<std::uint8_t>& peer) {
    if (candidate.size() != peer.size())
        return false;
    if (candidate == peer)
        return true;
    // Decided before the local ranges: a loopback candidate passes only for a loopback peer, and
    // such a peer gets no other kind of address.
    if (isLoopback(candidate) || isLoopback(peer))
        return isLoopback(candidate) && isLoopback(peer);
    if (isLocalNetwork(candidate))
        return true;
    // Eight equal bytes are the same /64. A public IPv4 candidate passes only by being the peer's
    // own address, tested above.
    return candidate.size() == 16 && std::equal(candidate.begin(), candidate.begin() + 8, peer.begin());
}

// The connection address of a candidate line: its fifth word after "a=candidate:".
std::string_view candidateAddress(std::string_view line) {
    // Skips foundation, component, transport and priority. A line with fewer than five words gives
    // an empty address, which the caller drops.
    line.remove_prefix(std::string_view("a=candidate:").size());
    for (int word = 0; word < 4; ++word) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return {};
        line.remove_prefix(space + 1);
    }
    return trimmed(line.substr(0, line.find(' ')));
}

}  // namespace

std::string withNearbyCandidates(std::string_view offer, std::string_view peerAddress) {
    const auto peer = addressBytes(peerAddress);
    std::string kept;
    kept.reserve(offer.size());
    while (!offer.empty()) {
        const std::size_t end = offer.find('\n');
        // The line keeps its newline, so whatever is kept is copied byte for byte.
        const std::string_view line = offer.substr(0, end == std::string_view::npos ? offer.size() : end + 1);
        offer.remove_prefix(line.size());
        if (line.starts_with("a=candidate:")) {
            const std::string_view address = candidateAddress(line);
            const auto candidate = addressBytes(address);
            const bool isName = !candidate && address.ends_with(".local");
            // If the peer's own address can't be read, there is nothing to compare with, and only
            // ".local" names remain.
            if (!isName && (!candidate || !peer || !isNearby(*candidate, *peer)))
                continue;
        }
        kept.append(line);
    }
    return kept;
}

}  // namespace lumvane::picture

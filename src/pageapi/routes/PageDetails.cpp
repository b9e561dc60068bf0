/*
 * Gathers what one page sees, from its simulator to the other people watching, and turns it into
 * JSON. make copies the shown simulator, waits for its open app when the access is a control one,
 * and then lets build read the viewers, the registry and the settings without a further wait for a
 * lookup. detailsReply wraps the same path into a route task. Viewer and registry state is copied
 * out under its own lock, and none of these locks is held while the app is looked up.
 */
#include "pageapi/routes/PageDetails.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/StoredSettings.h"
#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "server/ClientConnection.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {
namespace {

using picture::Viewers;
using Size = std::pair<std::int64_t, std::int64_t>;

// The cast is unchecked, so the request has to carry an admission that really is a GateAdmission.
const pageapi::GateAdmission& admissionOf(const server::PageRequest& request) {
    return static_cast<const pageapi::GateAdmission&>(*request.admission);
}

bool isControl(const server::PageRequest& request) {
    return admissionOf(request).admitted.access.accessType == access::AccessType::control;
}

std::int64_t millisecondsSince1970(core::WallTime date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// The screen in points as the page shows it: the native size over the point scale, rounded, the
// sides swapped while the screen is turned a quarter or three.
std::optional<Size> pointSize(const Viewers::State& state) {
    // Written as a negation so that a NaN scale is turned away along with zero and negative ones,
    // before the division.
    if (!state.nativeSize || !state.simulator || !(state.simulator->pointScale > 0))
        return std::nullopt;
    const double scale = state.simulator->pointScale;
    // A native size of 1179 by 2556 at scale 3 gives 393 by 852. One or three turns make it 852 by
    // 393; two turns leave it as it is.
    Size size{std::llround(state.nativeSize->first / scale), std::llround(state.nativeSize->second / scale)};
    if (state.screenTurns % 2 != 0)
        std::swap(size.first, size.second);
    return size;
}

// Leaves the key out when there is no value, so readers test for presence and not for null.
void putOptional(nlohmann::ordered_json& json, const char* key, const std::optional<std::int64_t>& value) {
    if (value)
        json[key] = *value;
}

// Takes its arguments by value, because the coroutine can outlive the call that started it and
// would otherwise hold dangling references.
asio::awaitable<server::Answer> answerDetails(server::PageRequest request,
                                              std::shared_ptr<feeds::SimulatorFeed> feed, PageContext context,
                                              server::ReplyTerms terms) {
    const PageDetails details =
        co_await PageDetails::make(std::move(request), std::move(feed), std::move(context));
    co_return terms.json(http::encodeReplyJSON(details.json()));
}

}  // namespace

nlohmann::ordered_json PageDetails::json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (simulator) {
        nlohmann::ordered_json shown{
            {"name", simulator->name}, {"system", simulator->system}, {"family", simulator->family}};
        putOptional(shown, "width", simulator->width);
        putOptional(shown, "height", simulator->height);
        putOptional(shown, "pointWidth", simulator->pointWidth);
        putOptional(shown, "pointHeight", simulator->pointHeight);
        json["simulator"] = std::move(shown);
    }
    if (app)
        json["app"] = app->json();
    if (session) {
        nlohmann::ordered_json times{{"since", session->since}};
        putOptional(times, "expiresAt", session->expiresAt);
        times["idleMinutes"] = session->idleMinutes;
        json["session"] = std::move(times);
    }
    // Set even when nobody else is watching, so readers find an empty array and not a missing key.
    json["others"] = nlohmann::ordered_json::array();
    for (const Companion& other : others)
        json["others"].push_back(nlohmann::ordered_json{{"name", other.name}, {"browser", other.browser}});
    return json;
}

asio::awaitable<PageDetails> PageDetails::make(server::PageRequest request,
                                               std::shared_ptr<feeds::SimulatorFeed> feed,
                                               PageContext context) {
    // Copied out under the viewers' lock, as the lookup below may take a while. The same copy goes
    // to build, so the app stays with the simulator it was looked up in, even if the viewers show
    // another one meanwhile.
    const auto simulator = feed->viewers().withState([](Viewers::State& state) { return state.simulator; });
    std::optional<OpenApp> app;
    if (simulator && isControl(request) && context.findOpenApp)
        app = co_await context.findOpenApp(*simulator);
    co_return build(request, feed->viewers(), simulator, app, context);
}

asio::awaitable<nlohmann::ordered_json> PageDetails::makeJSON(server::PageRequest request,
                                                              std::shared_ptr<feeds::SimulatorFeed> feed,
                                                              PageContext context) {
    const auto details = co_await make(std::move(request), std::move(feed), std::move(context));
    co_return details.json();
}

PageDetails PageDetails::build(const server::PageRequest& request, Viewers& viewers,
                               const std::optional<simulators::Simulator>& simulator,
                               const std::optional<OpenApp>& app, const PageContext& context) {
    const auto& admission = admissionOf(request);
    // Accesses and leases come from one moment, so the session and the companions below are judged
    // by the same state.
    const auto registry = copyAccessesAndLeases(context.registry);
    const auto nativeSize = viewers.withState([](Viewers::State& state) { return state.nativeSize; });
    const auto points = viewers.withState([](Viewers::State& state) { return pointSize(state); });

    PageDetails details;
    if (simulator) {
        ShownSimulator shown{simulator->name, simulator->system,
                             std::string(simulators::rawText(simulator->family))};
        if (nativeSize) {
            shown.width = nativeSize->first;
            shown.height = nativeSize->second;
        }
        // pointSize gives nothing without a native size, a simulator or a positive scale. The
        // simulator's own screenPoints then stand in, converted to whole numbers and with their
        // sides not turned.
        if (points) {
            shown.pointWidth = points->first;
            shown.pointHeight = points->second;
        } else if (simulator->screenPoints) {
            shown.pointWidth = static_cast<std::int64_t>(simulator->screenPoints->width);
            shown.pointHeight = static_cast<std::int64_t>(simulator->screenPoints->height);
        }
        details.simulator = std::move(shown);
    }
    // Checked here as well as in make, since build can be called directly with an app.
    if (isControl(request))
        details.app = app;

    const access::Uuid& accessID = admission.admitted.access.id;
    // Without a lease there is no session. The start comes from the lease but the end from the
    // access, so the list is searched by id; an access that is gone or has no end leaves expiresAt
    // empty.
    if (const auto lease = registry.leases.find(accessID); lease != registry.leases.end()) {
        Session session{millisecondsSince1970(lease->second.since), std::nullopt,
                        core::storedIdleMinutes(context.defaults)};
        for (const access::Access& access : registry.accesses) {
            if (access.id == accessID && access.expiresAt)
                session.expiresAt = millisecondsSince1970(*access.expiresAt);
        }
        details.session = session;
    }

    if (isControl(request)) {
        // A companion needs a lease and has to be among the watching holders with that lease's
        // browser. Suppose A asks, B and C hold leases and D has none: if B watches and C does
        // not, the list holds B alone. A is skipped by its id, so its own pages do not count as
        // company.
        const auto watching = viewers.watchingHolders();
        for (const access::Access& access : registry.accesses) {
            const auto lease = registry.leases.find(access.id);
            if (access.id == accessID || lease == registry.leases.end())
                continue;
            if (watching.contains(access::VideoHolder{access.id, lease->second.browserID}))
                details.others.push_back({access.name, lease->second.browser});
        }
    }
    return details;
}

server::RouteResult detailsReply(const server::PageRequest& request,
                                 std::shared_ptr<feeds::SimulatorFeed> feed,
                                 const server::ClientConnection& connection, PageContext context) {
    // The task is given ReplyTerms made from the connection, not the connection itself, and its
    // own copy of the request.
    return answerDetails(request, std::move(feed), std::move(context), server::ReplyTerms(connection));
}

}  // namespace lumvane::pageroutes

/*
 * Carries the registry's calls over to the core services. Each sink forwards to the one service it
 * refers to, first turning access types into what that service takes: JSON text, access facts,
 * lease facts or a ready notice. The codec lets the store check and create the same document
 * without knowing its types.
 */
#include "access/CoreServices.h"

#include "access/AccessRegistry.h"
#include "core/ActivityRecords.h"
#include "core/MacNotices.h"
#include "core/SecureStore.h"

namespace lumvane::access {

// Encoded during the call, so the store receives finished text and later changes to the file do
// not affect this write.
void StoreSink::scheduleWrite(const AccessFile& file) {
    store_.scheduleWrite(encodeAccessFile(file));
}

void ActivitySink::startSession(const Access& access, const Lease& lease, bool quiet) {
    records_.startSession(accessFacts(access),
                          core::LeaseFacts{lease.browser, lease.address, lease.since, lease.isAgent}, quiet);
}

void ActivitySink::endSession(const Uuid& accessID, SessionEnd why, bool quiet) {
    records_.endSession(accessID, why, quiet);
}

void ActivitySink::notifyPaused(const Access& access, const std::optional<Device>& disconnected,
                                core::WallTime at) {
    records_.notifyPaused(accessFacts(access), disconnected, at);
}

void ActivitySink::recordRejection(const RejectionRecord& rejection, const Access* access,
                                   const std::optional<std::string>& removedName) {
    // Without an access the facts stay empty; removedName is passed on either way.
    std::optional<core::AccessFacts> facts;
    if (access)
        facts = accessFacts(*access);
    records_.recordRejection(rejection, facts, removedName);
}

void NoticeSink::postLockedOut(const std::string& browser, const std::string& address, core::WallTime now) {
    notices_.post(core::MacNotice::lockedOut(browser, address), now);
}

void NoticeSink::postAccessRemoved(const std::string& accessName, const std::string& browser,
                                   const std::string& address, core::WallTime now) {
    notices_.post(core::MacNotice::accessRemoved(accessName, browser, address), now);
}

void NoticeSink::postSharingStopped(const std::vector<std::string>& names, core::WallTime now) {
    notices_.post(core::MacNotice::sharingStopped(names, now), now);
}

core::AccessesCodec accessesCodec() {
    core::AccessesCodec codec;
    // The result is inverted: none means the text reads well, a string is the reason it does not.
    codec.check = [](std::string_view json) -> std::optional<std::string> {
        auto file = decodeAccessFile(json);
        if (file.ok())
            return std::nullopt;
        return file.error();
    };
    codec.emptyJson = encodeAccessFile(AccessFile{});
    return codec;
}

}  // namespace lumvane::access

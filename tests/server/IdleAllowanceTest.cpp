/*
 * Feeds judgeIdle a table of moments and connection times under the standard allowance and
 * compares each verdict. For requests, writes and uploads, one case sits exactly on the limit and
 * a partner one second past it, so a comparison that is off by one shows up.
 */
#include <gtest/gtest.h>

#include "server/IdleAllowance.h"

namespace lumvane::server {
namespace {

using namespace std::chrono_literals;

TEST(IdleAllowanceTest, VerdictsAtTheLimits) {
    // The standard limits: 60 s per request, idle time and write; uploads get one more second
    // per 65,536 declared bytes.
    const IdleAllowance allowance = IdleAllowance::standard();
    const core::BootTime start = 1000s;
    struct Case {
        const char* name;
        core::BootTime now;
        ConnectionTimes times;
        IdleVerdict expected;
    };
    // Limits are inclusive: 60 s still goes on, 61 s does not. The steady upload counts 10 ×
    // 65,536 bytes and so gets 60 + 10 = 70 s; its last progress is only one second old, so the
    // verdict at 71 s comes from the total time and not from silence.
    const Case cases[] = {
        {"nothing waited for", start + 3600s, {}, IdleVerdict::goesOn},
        {"request at the limit", start + 60s, {.waitingSince = start}, IdleVerdict::goesOn},
        {"request past the limit", start + 61s, {.waitingSince = start}, IdleVerdict::requestLate},
        {"write at the limit", start + 60s, {.writingSince = start}, IdleVerdict::goesOn},
        {"write past the limit", start + 61s, {.writingSince = start}, IdleVerdict::peerNotReading},
        {"upload silent at the limit",
         start + 60s,
         {.body = BodyProgress{1, start, 0, start}},
         IdleVerdict::goesOn},
        {"upload silent past the limit",
         start + 61s,
         {.body = BodyProgress{1, start, 0, start}},
         IdleVerdict::uploadTooSlow},
        {"upload steady within its allowance",
         start + 70s,
         {.body = BodyProgress{1, start, 10 * 65'536, start + 69s}},
         IdleVerdict::goesOn},
        {"upload steady past its allowance",
         start + 71s,
         {.body = BodyProgress{1, start, 10 * 65'536, start + 70s}},
         IdleVerdict::uploadTooSlow},
        {"a late request wins over a stalled write",
         start + 61s,
         {.waitingSince = start, .writingSince = start},
         IdleVerdict::requestLate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so that one wrong verdict does not hide the cases after it.
        EXPECT_EQ(judgeIdle(c.now, c.times, allowance), c.expected);
    }
}

}  // namespace
}  // namespace lumvane::server

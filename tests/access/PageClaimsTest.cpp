/*
 * Checks that a page id belongs to one holder at a time and that one holder can claim at most 16
 * pages. The tests call claimUse and releaseUse, then read the claims and the per-holder page
 * counts through withState, so both sides of the bookkeeping are seen to agree. A claim lives as
 * long as at least one use of it is left, and its page counts once however many uses it has.
 */
#include <gtest/gtest.h>

#include "access/PageClaims.h"
#include "texts/AccessTexts.h"

namespace lumvane::access {
namespace {

using Use = PageClaims::Use;

class PageClaimsTest : public ::testing::Test {
  protected:
    // A holder without an entry counts as zero, so this does not tell a removed entry from a
    // stored 0.
    std::int64_t pagesOf(const VideoHolder& holder) {
        return claims.withState([&](PageClaims::State& state) {
            auto found = state.pages.find(holder);
            return found == state.pages.end() ? std::int64_t{0} : found->second;
        });
    }
    std::size_t claimCount() {
        return claims.withState([](PageClaims::State& state) { return state.claims.size(); });
    }

    PageClaims claims;
    const VideoHolder ana{Uuid::random(), "ana"};
    const VideoHolder luis{Uuid::random(), "luis"};
};

TEST_F(PageClaimsTest, SixteenPagesPerHolderAndUsesOnThemStillAdded) {
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(claims.claimUse("page" + std::to_string(i), ana, Use::frames()));
    EXPECT_FALSE(claims.claimUse("page16", ana, Use::frames()));
    // The limit applies to new pages only: page3 is already Ana's, so a video use joins its claim
    // and the count stays 16.
    EXPECT_TRUE(claims.claimUse("page3", ana, Use::video()));
    EXPECT_EQ(pagesOf(ana), 16);
    const http::RefusalReply refusal = claims.tooManyPagesRefusal(ana);
    EXPECT_EQ(refusal.status, http::HTTPStatus::tooManyRequests);
    EXPECT_EQ(refusal.reason, "tooManyPages");
    EXPECT_EQ(refusal.message, http::WebText(texts::server_msg_too_many_pages(16)));
}

TEST_F(PageClaimsTest, AnotherHoldersPageIsRefused) {
    ASSERT_TRUE(claims.claimUse("p", ana, Use::frames()));
    EXPECT_FALSE(claims.claimUse("p", luis, Use::frames()));
    // A request stores no claim of its own but is still checked against the one that exists.
    EXPECT_FALSE(claims.claimUse("p", luis, Use::request()));
    // Same browser id on another access is another holder.
    EXPECT_FALSE(claims.claimUse("p", VideoHolder{luis.accessID, "ana"}, Use::frames()));
    // Luis holds no page at all, so the refusal names the other holder's page and not the limit.
    EXPECT_EQ(claims.tooManyPagesRefusal(luis), http::RefusalReply::anotherPage());
    EXPECT_EQ(http::RefusalReply::anotherPage().status, http::HTTPStatus::forbidden);
}

TEST_F(PageClaimsTest, RequestOnlyChecksAndStoresNothing) {
    EXPECT_TRUE(claims.claimUse("free", ana, Use::request()));
    EXPECT_EQ(claimCount(), 0u);
    EXPECT_EQ(pagesOf(ana), 0);
}

TEST_F(PageClaimsTest, RepeatedUseCountsOnceAndReleasingTwiceIsHarmless) {
    ASSERT_TRUE(claims.claimUse("p", ana, Use::frames()));
    ASSERT_TRUE(claims.claimUse("p", ana, Use::frames()));
    EXPECT_EQ(pagesOf(ana), 1);
    claims.releaseUse("p", Use::frames());
    EXPECT_EQ(claimCount(), 0u);
    EXPECT_EQ(pagesOf(ana), 0);
    // The claim is already gone here. Releasing again, or releasing an unknown page, must not take
    // the count below zero.
    claims.releaseUse("p", Use::frames());
    claims.releaseUse("unknown", Use::video());
    EXPECT_EQ(pagesOf(ana), 0);
    EXPECT_TRUE(claims.claimUse("p", luis, Use::frames()));  // free again for anyone
}

TEST_F(PageClaimsTest, TwoOpenPagesOnTwoConnectionsMakeOneClaim) {
    // Only the addresses of these two variables matter: they stand for two connections, so the two
    // uses differ and the claim lasts until both are released.
    int first = 0;
    int second = 0;
    ASSERT_TRUE(claims.claimUse("p", ana, Use::openPage(&first)));
    ASSERT_TRUE(claims.claimUse("p", ana, Use::openPage(&second)));
    EXPECT_EQ(claimCount(), 1u);
    EXPECT_EQ(pagesOf(ana), 1);
    claims.releaseUse("p", Use::openPage(&first));
    EXPECT_EQ(claimCount(), 1u);
    claims.releaseUse("p", Use::openPage(&second));
    EXPECT_EQ(claimCount(), 0u);
    EXPECT_EQ(pagesOf(ana), 0);
}

}  // namespace
}  // namespace lumvane::access

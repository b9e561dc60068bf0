#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/notifications/DBusNotificationService.h"
#include "shell/LumvaneApp.h"
#include "shell/StartUp.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationServer.h"
#include "support/LoopbackApp.h"
#include "support/OnMain.h"
#include "support/Service.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

class NoClipboard final : public Clipboard {
  public:
    void setText(const std::string&) override {}
};

// The owner's model as the application makes it, over the real notification center and the
// desktop's notification service, which talks to a fake notification server on a private bus.
class NoticeAnswersTest : public ::testing::Test {
  protected:
    // Runs `work` on the application's main executor and gives what it gives.
    template <typename Work>
    auto onMain(Work work) {
        return testing::onMain(*app_->mainExecutor(), std::move(work));
    }
    // Asks `holds` on the main executor until it is true, for 10 s at most.
    template <typename Holds>
    bool waitOnMain(Holds holds) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (onMain(holds))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void SetUp() override {
        LUMVANE_REQUIRE_SERVICE(bus_.isRunning(), "dbus-daemon");
        server_ = std::make_unique<testing::FakeNotificationServer>(bus_.address());
        LUMVANE_REQUIRE_SERVICE(server_->isRunning(), "a notification server on the private bus");
        auto services = testing::loopbackServices(folder_);
        services.notifications = std::make_shared<platform::DBusNotificationService>(bus_.address());
        services.clock = &clock_;
        app_ = std::make_unique<LumvaneApp>(std::move(services));
        // The desktop hands its GUI thread over; here the application's own main thread stands in.
        app_->notificationCenter().setMainExecutor(app_->mainExecutor());
        model_ = onMain([this] {
            return std::make_unique<AppModel>(
                *app_,
                AppModel::Platform{clipboard_, folder_.file("lumvane.desktop"), [](const std::string&) {}});
        });
        onMain([this] {
            model().setOpenMainWindow([this] { ++opened_; });
            return true;
        });
    }
    void TearDown() override {
        if (app_)
            testing::endWithModel(app_, model_);
    }

    ModelCore& model() { return *model_->core(); }

    // Posts an access notice with the renew and open buttons and gives what the server was asked.
    testing::FakeNotificationServer::Posted postAccessNotice(const access::Uuid& id, size_t earlier) {
        const core::MacNotice notice{core::MacNotice::Kind::ownerAction,
                                     "expired-" + id.text(),
                                     "Access expired",
                                     "Ana",
                                     id,
                                     core::MacNotice::Buttons::renewAndOpenAccesses};
        const auto taken = app_->notificationCenter().post(notice);
        EXPECT_EQ(taken.wait_for(10s), std::future_status::ready);
        const auto posts = server_->waitForPosts(earlier + 1);
        EXPECT_EQ(posts.size(), earlier + 1);
        return posts.empty() ? testing::FakeNotificationServer::Posted{} : posts.back();
    }

    testing::PrivateBus bus_;
    std::unique_ptr<testing::FakeNotificationServer> server_;
    testing::TempFolder folder_;
    testing::FakeClock clock_;
    NoClipboard clipboard_;
    std::unique_ptr<LumvaneApp> app_;
    std::unique_ptr<AppModel> model_;  // main executor only
    int opened_ = 0;                   // main executor only
};

// The owner's answer reaches the model: "Renew" renews an expired access, every answer selects the
// access and brings the stage window forward.
TEST_F(NoticeAnswersTest, AnAnswerRenewsOrShowsTheAccess) {
    const struct {
        const char* action;
        bool renews;
    } cases[] = {{"renew", true}, {"openAccesses", false}, {"default", false}};
    size_t posted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto id = onMain([this] {
            auto created = model().createAccess(std::string("Ana ") + std::to_string(opened_),
                                                access::AccessType::control, std::nullopt, 1);
            model().selectedAccessID.set(std::nullopt);
            return created ? std::optional(created.value().id) : std::nullopt;
        });
        ASSERT_TRUE(id);
        clock_.advance(std::chrono::hours(48));
        const int openedBefore = onMain([this] { return opened_; });

        const auto notice = postAccessNotice(*id, posted++);
        server_->invoke(notice.id, c.action);
        ASSERT_TRUE(waitOnMain([this, openedBefore] { return opened_ > openedBefore; }));
        onMain([&] {
            EXPECT_EQ(model().selectedAccessID.get(), id);
            const auto& accesses = model().registryView().accesses;
            const auto access = std::find_if(accesses.begin(), accesses.end(),
                                             [&](const access::Access& a) { return a.id == *id; });
            EXPECT_NE(access, accesses.end());
            if (access != accesses.end()) {
                EXPECT_TRUE(access->expiresAt);
                EXPECT_EQ(access->expiresAt && *access->expiresAt > clock_.now(), c.renews);
            }
            return true;
        });
    }
}

// While the owner looks at the stage window, a notice comes quietly.
TEST_F(NoticeAnswersTest, NoticesFollowWhetherTheStageWindowIsActive) {
    const auto id = *access::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    size_t posted = 0;
    for (const bool active : {false, true, false}) {
        SCOPED_TRACE(active);
        onMain([this, active] {
            model().isWindowActive.set(active);
            return true;
        });
        const auto notice = postAccessNotice(id, posted++);
        EXPECT_EQ(notice.urgency, active ? 0 : 1);
        EXPECT_EQ(notice.suppressSound, active);
    }
}

}  // namespace
}  // namespace lumvane::shell

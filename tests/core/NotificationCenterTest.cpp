/*
 * Runs NotificationCenter against a fake notification server on a private D-Bus bus, so whole
 * round trips are tested without touching the desktop. A posted notice travels through
 * DBusNotificationService to the server, which records what it received; clicks made on the server
 * come back as signals and end in the handlers on the main executor. Those handlers run on another
 * thread than the test, so answers are collected under a lock and waited for. Tests that share the
 * fixture's center need distinct identifiers, since a repeated one replaces the earlier notice.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/NotificationCenter.h"
#include "exec/MainExecutor.h"
#include "platform/notifications/DBusNotificationService.h"
#include "support/FakeNotificationServer.h"
#include "support/Service.h"

namespace lumvane::core {
namespace {

using testing::FakeNotificationServer;
using namespace std::chrono_literals;

const Uuid kAccess = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The identifier matters when a test posts more than once: the default suits a single post, and
// equal identifiers replace each other.
MacNotice accessNotice(std::optional<MacNotice::Buttons> buttons, std::string identifier = "rejected-x") {
    return {MacNotice::Kind::rejection,
            std::move(identifier),
            "Someone cannot get in",
            "Line one\nLine two",
            kAccess,
            buttons};
}

bool taken(const std::shared_future<bool>& posting) {
    // The time limit turns a posting that never finishes into false instead of hanging the test
    // run. A finished posting can still hold false, so both parts are needed.
    return posting.wait_for(10s) == std::future_status::ready && posting.get();
}

class WindowModel final : public NoticeModel {
  public:
    bool isWindowActive() const override { return true; }
};

// Notes whether the window was read on the main thread.
class MainThreadModel final : public NoticeModel {
  public:
    explicit MainThreadModel(const MainExecutor& main) : main_(main) {}
    bool isWindowActive() const override {
        readOnMain = main_.isCurrent();
        return false;
    }
    // Mutable because isWindowActive is const. It stays empty until the window is read, so a test
    // can tell "never read" from "read on the wrong thread".
    mutable std::optional<bool> readOnMain;

  private:
    const MainExecutor& main_;
};

// Records the answers that reach the installed handlers on the main thread.
class AnswerLog {
  public:
    void add(NoticeAnswer answer) {
        {
            std::scoped_lock lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        // Notifies after the lock is released, so the woken test thread does not at once block on
        // the mutex.
        changed_.notify_all();
    }
    // Waits at most five seconds and then gives what there is, perhaps fewer than count, so
    // callers check the size themselves.
    std::vector<NoticeAnswer> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return answers_.size() >= count; });
        return answers_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NoticeAnswer> answers_;  // Guarded by mutex_.
};

class NotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The bus has to run before the server can join it, and the server before the center is
        // built; this is why server_ and center_ are pointers filled here.
        LUMVANE_REQUIRE_SERVICE(bus_.isRunning(), "dbus-daemon");
        server_ = std::make_unique<FakeNotificationServer>(bus_.address());
        LUMVANE_REQUIRE_SERVICE(server_->isRunning(), "a notification server on the private bus");
        setLanguageOverride(Language::english);
        center_ = std::make_unique<NotificationCenter>(
            std::make_shared<platform::DBusNotificationService>(bus_.address()), main_);
        // Both handlers check their thread, so a click delivered straight from the service's
        // thread fails the test that made it.
        center_->setAccessAnswerHandler(
            [this](std::optional<MacNotice::Action> action, std::optional<Uuid> id) {
                EXPECT_TRUE(main_->isCurrent());
                answers_.add(NoticeAnswer::access(action, id));
            });
        center_->setUpdateAnswerHandler([this] {
            EXPECT_TRUE(main_->isCurrent());
            answers_.add(NoticeAnswer::update());
        });
    }

    void TearDown() override {
        // The center goes first, while answers_ and main_, which its handlers use, still exist.
        // Resetting an empty pointer does nothing, so this also holds when SetUp ended early.
        center_.reset();
        setLanguageOverride(std::nullopt);
    }

    // Posts the notice and gives what the server received.
    FakeNotificationServer::Posted postAndReceive(const MacNotice& notice) {
        // The server keeps the posts of the whole test, so this waits for one more than there
        // were. A count of zero is already reached, so the first call only reads the list.
        const size_t before = server_->waitForPosts(0).size();
        EXPECT_TRUE(taken(center_->post(notice)));
        const auto posted = server_->waitForPosts(before + 1);
        EXPECT_EQ(posted.size(), before + 1);
        // The checks above do not end the helper, so an empty list is possible here and back()
        // must not be called on it.
        return posted.empty() ? FakeNotificationServer::Posted{} : posted.back();
    }

    testing::PrivateBus bus_;
    std::unique_ptr<FakeNotificationServer> server_;
    std::shared_ptr<ThreadMainExecutor> main_ = std::make_shared<ThreadMainExecutor>();
    AnswerLog answers_;
    std::unique_ptr<NotificationCenter> center_;
};

TEST_F(NotificationCenterTest, ButtonsBecomeActionsBesideTheBodyClick) {
    struct Case {
        std::optional<MacNotice::Buttons> buttons;
        std::vector<std::string> actions;
    };
    // Actions are a flat list of key and label pairs, as the desktop notification protocol has
    // them. The "default" key is the click on the body and is present even without buttons.
    const Case cases[] = {
        {std::nullopt, {"default", ""}},
        {MacNotice::Buttons::openAccesses, {"default", "", "openAccesses", "Open Accesses"}},
        {MacNotice::Buttons::renewAndOpenAccesses,
         {"default", "", "renew", "Renew", "openAccesses", "Open Accesses"}},
    };
    for (const auto& c : cases) {
        // The list sizes 2, 4 and 6 give the identifiers notice-2, notice-4 and notice-6, so no
        // case replaces the one before.
        const auto posted =
            postAndReceive(accessNotice(c.buttons, "notice-" + std::to_string(c.actions.size())));
        EXPECT_EQ(posted.actions, c.actions);
        EXPECT_EQ(posted.appName, "Lumvane");
        EXPECT_EQ(posted.summary, "Someone cannot get in");
        EXPECT_EQ(posted.body, "Line one\nLine two");
        // Urgency 1 is normal in the protocol, the opposite of the quiet case with an active
        // window, which expects 0 and no sound.
        EXPECT_EQ(posted.urgency, 1);
        EXPECT_FALSE(posted.suppressSound);
    }
}

TEST_F(NotificationCenterTest, BodyIsEscapedForServersThatReadMarkup) {
    struct Case {
        const char* name;
        std::vector<std::string> capabilities;
        std::string body;
    };
    const Case cases[] = {
        {"plain server", {"actions", "body"}, "Sales & Ops <b>x</b> \"y\""},
        {"markup server",
         {"actions", "body", "body-markup"},
         "Sales &amp; Ops &lt;b&gt;x&lt;/b&gt; &quot;y&quot;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use one center, and the capabilities change between its posts; the choice to
        // escape therefore has to follow the server's present capabilities, not those found at the
        // first post.
        server_->setCapabilities(c.capabilities);
        MacNotice notice = accessNotice(std::nullopt, std::string("markup-") + c.name);
        notice.body = "Sales & Ops <b>x</b> \"y\"";
        EXPECT_EQ(postAndReceive(notice).body, c.body);
    }
}

TEST_F(NotificationCenterTest, ClicksReachTheirHandlers) {
    struct Case {
        MacNotice notice;
        std::string action;
        NoticeAnswer answer;
    };
    const Case cases[] = {
        {accessNotice(MacNotice::Buttons::renewAndOpenAccesses, "a"), "renew",
         NoticeAnswer::access(MacNotice::Action::renew, kAccess)},
        {accessNotice(MacNotice::Buttons::openAccesses, "b"), "openAccesses",
         NoticeAnswer::access(MacNotice::Action::openAccesses, kAccess)},
        {accessNotice(std::nullopt, "c"), "default", NoticeAnswer::access(std::nullopt, kAccess)},
        {MacNotice::updateAvailable("2.1", "210"), "default", NoticeAnswer::update()},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto posted = postAndReceive(cases[i].notice);
        server_->invoke(posted.id, cases[i].action);
        // The log is never cleared, so after click i it must hold exactly i + 1 answers. Fewer
        // means a lost click, more means one click answered twice.
        const auto answers = answers_.waitFor(i + 1);
        ASSERT_EQ(answers.size(), i + 1);
        EXPECT_EQ(answers.back(), cases[i].answer);
    }
}

TEST_F(NotificationCenterTest, DismissalsAndOtherProgramsAnswerNothing) {
    const auto dismissed = postAndReceive(accessNotice(MacNotice::Buttons::openAccesses, "a"));
    const auto other = postAndReceive(accessNotice(MacNotice::Buttons::renewAndOpenAccesses, "b"));
    server_->dismiss(dismissed.id);
    // A signal for a live notice but from a sender other than the server. Were it accepted,
    // openAccesses would be the first answer instead of renew.
    server_->invokeFromAnotherPeer(other.id, "openAccesses");
    // A real click last: the bus keeps the order, so anything before it would arrive first.
    server_->invoke(other.id, "renew");
    const auto answers = answers_.waitFor(1);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0], NoticeAnswer::access(MacNotice::Action::renew, kAccess));
}

TEST_F(NotificationCenterTest, IdentifierReplacesAndWithdrawsTheLiveNotice) {
    const auto first = postAndReceive(accessNotice(std::nullopt, "update-210"));
    // In the protocol a replaced ID of 0 asks for a new notice; another value names the notice to
    // take over.
    EXPECT_EQ(first.replacesId, 0u);
    const auto second = postAndReceive(accessNotice(std::nullopt, "update-210"));
    EXPECT_EQ(second.replacesId, first.id);

    center_->removeDelivered("update-210");
    // Only the first ID is closed: the second post took that notice over and kept its ID, so one
    // notice is live. After the withdrawal the identifier is forgotten and the next post starts at
    // 0 again.
    EXPECT_EQ(server_->waitForCloseCalls(1), std::vector<std::uint32_t>{first.id});
    EXPECT_EQ(postAndReceive(accessNotice(std::nullopt, "update-210")).replacesId, 0u);

    // A notice the owner dismissed is gone: the next one of its identifier is new.
    const auto other = postAndReceive(accessNotice(std::nullopt, "b"));
    server_->dismiss(other.id);
    postAndReceive(accessNotice(std::nullopt, "c"));  // passes the dismissal through the queue
    EXPECT_EQ(postAndReceive(accessNotice(std::nullopt, "b")).replacesId, 0u);
}

// An active window does not suppress the notice. It is still posted, only with urgency 0, which is
// low, and without sound.
TEST_F(NotificationCenterTest, NoticeIsQuietWhileTheStageWindowIsActive) {
    const auto model = std::make_shared<WindowModel>();
    center_->setModel(model);
    const auto posted = postAndReceive(accessNotice(std::nullopt));
    EXPECT_EQ(posted.urgency, 0);
    EXPECT_TRUE(posted.suppressSound);
}

TEST_F(NotificationCenterTest, MainThreadWorkWaitsForTheMainExecutor) {
    // Built without an executor, unlike the fixture's center, so the posting cannot read the
    // window yet and stays pending until setMainExecutor.
    NotificationCenter center(std::make_shared<platform::DBusNotificationService>(bus_.address()));
    const auto model = std::make_shared<MainThreadModel>(*main_);
    center.setModel(model);
    const auto posting = center.post(accessNotice(std::nullopt, "waits"));
    // The service answers on its own thread; the window is read only once the executor comes.
    center.authorization().get();
    center.setMainExecutor(main_);
    EXPECT_TRUE(taken(posting));
    // Compared as an optional: this fails both when the window was read on another thread and when
    // it was never read.
    EXPECT_EQ(model->readOnMain, true);
}

TEST_F(NotificationCenterTest, RunningServiceAuthorizes) {
    EXPECT_EQ(center_->authorization().get(), NotificationAuthorization::authorized);
}

TEST(NotificationCenterWithoutServiceTest, DeniedAndPostingFailsQuietly) {
    testing::PrivateBus bus;
    LUMVANE_REQUIRE_SERVICE(bus.isRunning(), "dbus-daemon");
    // Two ways of having no service: a bus that runs but has no notification server on it, and an
    // address where no bus exists. Both must look alike to the caller, denied and without an
    // exception.
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/lumvane-no-bus")}) {
        SCOPED_TRACE(address);
        NotificationCenter center(std::make_shared<platform::DBusNotificationService>(address));
        EXPECT_EQ(center.authorization().get(), NotificationAuthorization::denied);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(taken(center.post(accessNotice(std::nullopt))));
        // Waits for the request to finish, so that its log line is written before the capture
        // ends.
        center.requestAuthorization().get();
        const std::string logged = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find("notification not posted: Lumvane may not post notifications"),
                  std::string::npos);
        EXPECT_NE(logged.find("notifications not available: "), std::string::npos);
    }
}

}  // namespace
}  // namespace lumvane::core

/*
 * Drives the update window's QML through a real feed engine, with the network, installer, focus
 * and timer replaced by lambdas. Starting a check queues the engine's fetch callback in the
 * fixture, and a test either answers it with a signed feed or a failure, or leaves it pending. The
 * outcome is then read from the loaded window: its visibility, its title and the buttons found by
 * their text. Clicks and closing go back through the window, and their effect is checked on the
 * engine or the stored defaults.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <deque>

#include "platform/updater/FeedUpdateEngine.h"
#include "support/QtGuiEnvironment.h"
#include "support/TempFolder.h"
#include "support/UpdateFeedSigner.h"
#include "texts/UpdatesTexts.h"
#include "updates/UpdateWindowObject.h"

namespace lumvane::updates {
namespace {

// Registered during static initialisation, so that the environment is set up before the first
// fixture builds its QML engine. GoogleTest owns and deletes the object.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::QtGuiEnvironment);

struct QuietDelegate final : platform::UserDriverDelegate {
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const platform::UpdateItem&, bool) override { return false; }
    void willHandleShowingUpdate(bool, const platform::UpdateItem&, const platform::UpdateState&) override {}
    void didReceiveUserAttention(const platform::UpdateItem&) override {}
    void willFinishUpdateSession() override {}
};

// The update window's QML view over the feed engine's window object, under the offscreen platform;
// the feed is answered by the test.
class UpdateWindowViewTest : public ::testing::Test {
  protected:
    UpdateWindowViewTest() {
        // Initial properties reach only root objects created afterwards, so this has to come
        // before load().
        qml.setInitialProperties({{"content", QVariant::fromValue<QObject*>(&content)}});
        registerUpdatesModule();
        qml.load(QUrl(kUpdateWindowUrl));
        // Stays null when the QML fails to load or its root is not a window, which is why each
        // test asserts on it first.
        window =
            qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
    }

    // The check finds what `answer` gives for the feed.
    void check(core::Result<core::Bytes, std::string> answer) {
        // The engine must ask for the feed within this call: front() on an empty queue is
        // undefined.
        engine.checkForUpdates();
        auto done = std::move(fetches.front());
        // Removed before it is called, so a fetch started from inside the callback would be queued
        // cleanly.
        fetches.pop_front();
        done(std::move(answer));
    }

    // The button showing `text`, or null.
    QQuickItem* button(const std::string& text) const {
        return find(window->contentItem(), QString::fromStdString(text));
    }

    // Depth first, the item itself before its children. Hidden buttons are found too, so callers
    // check isVisible() separately.
    static QQuickItem* find(QQuickItem* item, const QString& text) {
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, text))
                return found;
        }
        return nullptr;
    }

    // Emits the signal directly, without a mouse event, so neither position nor visibility
    // matters.
    static void click(QQuickItem* button) { QMetaObject::invokeMethod(button, "clicked"); }

    testing::TempFolder folder;
    testing::UpdateFeedSigner signer;
    platform::Defaults defaults{folder.file("defaults.json")};
    QuietDelegate delegate;
    // Declared before the engine, whose fetch lambda fills it, so it is destroyed after the
    // engine.
    std::deque<platform::FeedUpdateEngine::FetchDone> fetches;
    platform::FeedUpdateEngine engine{
        {"https://example.invalid/feed.json", signer.publicKey(), 130, folder.file("downloads")},
        {.fetch = [this](const std::string&, std::size_t,
                         platform::FeedUpdateEngine::FetchDone done) { fetches.push_back(std::move(done)); },
         .openInstaller = [](const std::string&) { return false; },
         .immediateFocus = [] { return true; },
         .after = [](std::chrono::milliseconds, std::function<void()>) {}},
        defaults,
        delegate};
    UpdateWindowObject content{engine, {"0.1.0", 130}};
    // Declared after the content object, so the QML that refers to it is destroyed first. It also
    // owns the window.
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;
};

TEST_F(UpdateWindowViewTest, AnOfferedUpdateCanBeInstalledPutOffOrSkipped) {
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // Build 140 is above the running build 130, so the feed counts as an update.
    const platform::UpdateItem item{"1.4", "140", "Faster pictures.", "https://example.invalid/p.deb",
                                    std::string(64, 'a')};
    const std::string feed = signer.feed(item);
    check(core::Bytes(feed.begin(), feed.end()));

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title().toStdString(), texts::updates_title_window().text());
    for (const auto& text :
         {texts::updates_btn_install(), texts::updates_btn_later(), texts::updates_btn_skip()}) {
        SCOPED_TRACE(text.key);
        ASSERT_NE(button(text.text()), nullptr);
        EXPECT_TRUE(button(text.text())->isVisible());
    }
    EXPECT_FALSE(button(texts::updates_btn_close().text())->isVisible());

    click(button(texts::updates_btn_skip().text()));
    EXPECT_FALSE(window->isVisible());
    // The build number is stored, "140", not the version "1.4".
    EXPECT_EQ(defaults.string(platform::FeedUpdateEngine::kSkippedBuildKey), "140");
}

TEST_F(UpdateWindowViewTest, AFailedCheckOffersOnlyClose) {
    ASSERT_NE(window, nullptr);
    check(core::Failure(std::string("Host not found")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(button(texts::updates_btn_install().text())->isVisible());
    QQuickItem* close = button(texts::updates_btn_close().text());
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());

    click(close);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(engine.canCheckForUpdates());
}

TEST_F(UpdateWindowViewTest, ClosingTheWindowEndsTheCheck) {
    ASSERT_NE(window, nullptr);
    // The fetch is left unanswered, so the window is closed while the check is still running.
    engine.checkForUpdates();
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(engine.canCheckForUpdates());
}

}  // namespace
}  // namespace lumvane::updates

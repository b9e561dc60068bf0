/*
 * Checks the pure functions between notices and their answers, with no notification service
 * involved. userInfo packs a notice's kind and access into text pairs, and fromResponse turns
 * those pairs plus the chosen action back into an answer. noticeSwitchesTurnedOn decides from two
 * lists of switch states whether to ask for permission.
 */
#include <gtest/gtest.h>

#include "core/NoticeAnswer.h"
#include "core/NotificationCenter.h"

namespace lumvane::core {
namespace {

const Uuid kAccess = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(NoticeAnswerTest, ResponsesBecomeAnswers) {
    const NoticeUserInfo access{{"kind", "notifiesOnRejection"}, {"access", kAccess.text()}};
    const NoticeUserInfo update{{"kind", "notifiesOnUpdate"}};
    const NoticeUserInfo noAccess{{"kind", "notifiesOnConnect"}};
    const NoticeUserInfo badAccess{{"kind", "notifiesOnConnect"}, {"access", "not-a-uuid"}};
    struct Case {
        const char* name;
        std::string_view action;
        NoticeUserInfo info;
        std::optional<NoticeAnswer> answer;
    };
    // A dismissal gives no answer, whatever the kind. For an update the action is ignored, so even
    // "renew" gives the update answer. An access that is missing or cannot be parsed does not lose
    // the click: the answer comes without an ID.
    const Case cases[] = {
        {"renew", "renew", access, NoticeAnswer::access(MacNotice::Action::renew, kAccess)},
        {"open", "openAccesses", access, NoticeAnswer::access(MacNotice::Action::openAccesses, kAccess)},
        {"body click", "default", access, NoticeAnswer::access(std::nullopt, kAccess)},
        {"dismissed", NoticeAnswer::kDismissActionIdentifier, access, std::nullopt},
        {"update body", "default", update, NoticeAnswer::update()},
        {"update button", "renew", update, NoticeAnswer::update()},
        {"update dismissed", NoticeAnswer::kDismissActionIdentifier, update, std::nullopt},
        {"no access", "openAccesses", noAccess,
         NoticeAnswer::access(MacNotice::Action::openAccesses, std::nullopt)},
        {"unreadable access", "default", badAccess, NoticeAnswer::access(std::nullopt, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoticeAnswer::fromResponse(c.action, c.info), c.answer);
    }
}

TEST(NoticeAnswerTest, UserInfoHoldsKindAndAccess) {
    MacNotice notice = MacNotice::updateAvailable("2.1", "210");
    EXPECT_EQ(userInfo(notice), (NoticeUserInfo{{"kind", "notifiesOnUpdate"}}));
    // The same notice is changed rather than rebuilt: the access pair appears only once accessID
    // is set.
    notice.kind = MacNotice::Kind::rejection;
    notice.accessID = kAccess;
    EXPECT_EQ(userInfo(notice),
              (NoticeUserInfo{{"kind", "notifiesOnRejection"}, {"access", kAccess.text()}}));
}

TEST(NoticeAnswerTest, PermissionIsAskedWhenASwitchTurnsOnWhileUndecided) {
    using enum NotificationAuthorization;
    struct Case {
        const char* name;
        std::vector<bool> earlier;
        std::vector<bool> later;
        NotificationAuthorization status;
        bool ask;
    };
    // The lists are compared place by place, and only a change from false to true counts. In
    // {false, true} to {true, true} place 0 turns on; with {} against {true} there is no earlier
    // place to compare, so nothing is asked. A status already decided either way stops the
    // question too.
    const Case cases[] = {
        {"turned on", {false, true}, {true, true}, notDetermined, true},
        {"turned on after a refusal", {false, true}, {true, true}, denied, false},
        {"turned on when allowed", {false}, {true}, authorized, false},
        {"turned off", {true, true}, {false, true}, notDetermined, false},
        {"no earlier states", {}, {true}, notDetermined, false},
        {"beyond the later list", {true, false}, {true}, notDetermined, false},
        {"unchanged", {false, true}, {false, true}, notDetermined, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noticeSwitchesTurnedOn(c.earlier, c.later, c.status), c.ask);
    }
}

}  // namespace
}  // namespace lumvane::core

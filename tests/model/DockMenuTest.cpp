/*
 * Covers the dock menu, whose functions take a weak pointer to the model and do nothing once it is
 * gone. The menu is built as plain entries, and choosing a link later hands back only the entry's
 * id. That id is looked up in the model at that moment, so a menu can outlive the access it lists.
 * Copied links land in the fixture's fake clipboard.
 */
#include <gtest/gtest.h>

#include "model/DockMenu.h"
#include "model/ModelFakes.h"

namespace lumvane::shell {
namespace {

class DockMenuTest : public ::testing::Test, protected ModelWorld {
  protected:
    std::shared_ptr<ModelCore> makeModel(std::vector<access::Access> accesses) {
        auto data = std::make_shared<RegistryData>(access::AccessFile{false, std::move(accesses), {}});
        auto model = ModelCore::make(services(), data);
        model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16")});
        model->refresh();
        return model;
    }
};

TEST_F(DockMenuTest, WithoutAModelThereIsNoMenuAndTheActionsDoNothing) {
    std::weak_ptr<ModelCore> none;
    EXPECT_EQ(dock_menu::make(none), std::nullopt);
    dock_menu::toggleSharing(none);
    dock_menu::copyLinkFromMenuItem(none, uuidNumber(1).text());

    // The temporary shared pointer dies at the end of this statement, which leaves an expired
    // pointer rather than one that was never set.
    std::weak_ptr<ModelCore> gone = makeModel({anAccess(1, "Ana")});
    EXPECT_EQ(dock_menu::make(gone), std::nullopt);
    dock_menu::copyLinkFromMenuItem(gone, uuidNumber(1).text());
    EXPECT_TRUE(clipboard.texts.empty());
}

TEST_F(DockMenuTest, NoAccessesLeaveTheCopyLinkItemDisabledAndEmpty) {
    const auto model = makeModel({});
    const auto menu = dock_menu::make(model);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 3u);
    EXPECT_EQ((*menu)[0].title, "Not sharing");
    EXPECT_FALSE((*menu)[0].isEnabled);
    EXPECT_EQ((*menu)[1].action, MenuAction::toggleSharing);
    EXPECT_FALSE((*menu)[1].isChecked);
    EXPECT_EQ((*menu)[2].title, "Copy Link");
    EXPECT_FALSE((*menu)[2].isEnabled);
    EXPECT_TRUE((*menu)[2].children.empty());
}

TEST_F(DockMenuTest, CopyingFollowsTheRepresentedIdAndARemovedAccessCopiesNothing) {
    const auto model = makeModel({anAccess(1, "Ana"), anAccess(2, "Ben")});
    const auto menu = dock_menu::make(model);
    ASSERT_TRUE(menu);
    const auto& copy = (*menu)[2];
    EXPECT_TRUE(copy.isEnabled);
    ASSERT_EQ(copy.children.size(), 2u);
    EXPECT_EQ(copy.children[1].id, "00000000-0000-0000-0000-000000000002");

    dock_menu::copyLinkFromMenuItem(model, copy.children[1].id);
    ASSERT_EQ(clipboard.texts.size(), 1u);
    // The second child must copy the second access's token, which shows that the id decides and
    // not the position or the name.
    EXPECT_NE(clipboard.texts[0].find("token-2"), std::string::npos) << clipboard.texts[0];

    // The menu built earlier still holds the removed access's id, so this is a click on an
    // outdated item.
    model->removeAccess(uuidNumber(2));
    dock_menu::copyLinkFromMenuItem(model, copy.children[1].id);
    // None of these is a full id: the last is one digit short. The clipboard count staying at one
    // shows that nothing was copied.
    for (const auto* notAnId : {"", "Ana", "00000000-0000-0000-0000-00000000000"})
        dock_menu::copyLinkFromMenuItem(model, notAnId);
    EXPECT_EQ(clipboard.texts.size(), 1u);
}

}  // namespace
}  // namespace lumvane::shell

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The tests of the Qt shell need an application object with widgets (the tray's menu), on the
// offscreen platform unless a display was chosen.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The sample apps as laid out: their Info.plist names what the app routes read, their icons are
// there, and their QML loads without a warning and behaves.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QVariant>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/QtGuiEnvironment.h"

namespace {

// The build sets the macro to the folder of the apps; it has to be a string literal for
// QStringLiteral.
const QString kApps = QStringLiteral(LUMVANE_TEST_SAMPLE_APPS);

// A null dictionary, a missing key and a value of another type all give an empty string, so a bad
// plist fails a comparison and does not crash the test.
std::string stringAt(plist_t dictionary, const char* key) {
    plist_t node = dictionary != nullptr ? plist_dict_get_item(dictionary, key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char* text = nullptr;
    // The library hands out its own allocated copy, which has to be freed once it is in `value`.
    plist_get_string_val(node, &text);
    std::string value(text);
    std::free(text);
    return value;
}

// Registered while globals are initialized, because GoogleTest must know an environment before the
// tests run. It takes ownership of the object, so nothing deletes it here.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new lumvane::testing::QtGuiEnvironment);

// Loads an app's main.qml; its root object, with every warning the engine gave appended.
QObject* load(QQmlApplicationEngine& engine, const QString& app, QStringList& warnings) {
    // Connected before the load, or the warnings given during it would be missed.
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const auto& warning : list)
            warnings << warning.toString();
    });
    engine.load(kApps + "/" + app + "/main.qml");
    // No root object means the load failed. The engine owns the object, so the pointer is good
    // just as long as the engine lives.
    return engine.rootObjects().isEmpty() ? nullptr : engine.rootObjects().front();
}

TEST(SampleApps, InfoPlistsNameTheAppAndItsIcons) {
    struct Case {
        const char* folder;
        const char* identifier;
        const char* version;
    };
    const Case cases[] = {{"Jotter.app", "com.lumvane.sample.jotter", "1.4"},
                          {"Bulletin.app", "com.lumvane.sample.bulletin", "2.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = kApps + "/" + c.folder;
        std::ifstream file((folder + "/Info.plist").toStdString());
        std::stringstream text;
        text << file.rdbuf();
        const std::string xml = text.str();
        plist_t root = nullptr;
        plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
        // Still null if the file is missing or is no property list.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(stringAt(root, "CFBundleIdentifier"), c.identifier);
        EXPECT_EQ(stringAt(root, "CFBundleShortVersionString"), c.version);
        EXPECT_FALSE(stringAt(root, "CFBundleVersion").empty());
        // The folder must be named after the app: "Jotter" and ".app" give "Jotter.app".
        EXPECT_EQ(stringAt(root, "CFBundleName") + ".app", c.folder);
        EXPECT_EQ(stringAt(root, "CFBundleDisplayName") + ".app", c.folder);
        EXPECT_EQ(stringAt(root, "CFBundleExecutable"), "main.qml");
        plist_free(root);
        // Matched by wildcard, so the number of icons per size is fixed but not the rest of their
        // names.
        EXPECT_EQ(QDir(folder).entryList({"AppIcon60x60*.png"}).size(), 2);
        EXPECT_EQ(QDir(folder).entryList({"AppIcon76x76*.png"}).size(), 1);
    }
}

TEST(SampleApps, JotterLoadsWithItsLongList) {
    QQmlApplicationEngine engine;
    QStringList warnings;
    QObject* root = load(engine, "Jotter.app", warnings);
    ASSERT_NE(root, nullptr) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    // The count comes from the running QML, so it shows that the list was filled and not just that
    // the file parsed.
    EXPECT_EQ(root->property("noteCount").toInt(), 200);
}

TEST(SampleApps, BulletinShowsWhatItReceives) {
    QQmlApplicationEngine engine;
    QStringList warnings;
    QObject* root = load(engine, "Bulletin.app", warnings);
    ASSERT_NE(root, nullptr) << warnings.join("\n").toStdString();
    EXPECT_EQ(root->property("receivedCount").toInt(), 0);
    // The parentheses inside the raw string make the braces an object; without them JavaScript
    // would read a block.
    const QJSValue alert = engine.evaluate(R"(({"aps": {"alert": {"title": "Hello", "body": "There"}}}))");
    const QJSValue plain = engine.evaluate(R"(({"aps": {"alert": "Just a title"}}))");
    // Has no "aps" part at all, yet is counted like the others.
    const QJSValue empty = engine.evaluate(R"(({"other": 1}))");
    // QML functions take untyped arguments as QVariant, so the value is wrapped to match. The call
    // runs on this thread and is done on return, so the count can be read at once.
    for (const QJSValue& payload : {alert, plain, empty})
        QMetaObject::invokeMethod(root, "receive", Q_ARG(QVariant, QVariant::fromValue(payload)));
    EXPECT_EQ(root->property("receivedCount").toInt(), 3);
    // Checked after the calls, so a warning raised while handling one of the odd payloads fails
    // the test too.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}  // namespace

/*
 * Checks two things that keep an app bundle to its own QML: a scan that finds native code and
 * paths leading out of the bundle, and a guard on the URLs a QML engine resolves. The scan runs on
 * small bundles written afresh for each case. The guard runs on a fixture that lays out a device
 * data folder, the runtime's own folder and an owner's file side by side, first by direct
 * questions and then installed in a real engine.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/simulator/AppBundle.h"
#include "platform/simulator/runtime/AppUrlGuard.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

namespace fs = std::filesystem;
using Kind = AppBundle::NativeCode::Kind;

// The parent folders are made first because an ofstream does not make them. The stream is a
// temporary, so the file is closed when the statement ends and can be read right after.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AppSandboxTest, BundlesThatWouldLoadNativeCodeAreFound) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<Kind> kind;
        std::string item;
    };
    // The literal is split because a hex escape takes in all hex digits that follow it, and the E
    // of ELF is one. The length counts 1 + 3 + 3 = 7 bytes.
    const std::string elf(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    const Case cases[] = {
        {"plain QML with a local module",
         {{"main.qml", "import QtQuick\nimport \"parts\"\nimport 'qrc:/shared'\nItem {}\n"},
          {"parts/qmldir", "module parts\nButton 1.0 Button.qml\n# plugin commented\n"},
          {"parts/Button.qml", "import QtQuick\n.import \"../util.js\" as Util\nItem {}"},
          {"util.js", ".pragma library\n"}},
         std::nullopt,
         ""},
        {"a shared object",
         {{"main.qml", "Item {}"}, {"lib/libthing.so", elf}},
         Kind::executable,
         "lib/libthing.so"},
        {"a program without an extension", {{"helper", elf}}, Kind::executable, "helper"},
        {"a plugin line", {{"m/qmldir", "module m\nplugin evilplugin\n"}}, Kind::plugin, "m/qmldir"},
        {"an optional plugin line", {{"qmldir", "  optional plugin evil ../x\n"}}, Kind::plugin, "qmldir"},
        {"a type file above the bundle",
         {{"qmldir", "Thing 1.0 ../../Thing.qml\n"}},
         Kind::leavesBundle,
         "qmldir"},
        {"a preferred folder elsewhere",
         {{"m/qmldir", "prefer /home/someone/m/\n"}},
         Kind::leavesBundle,
         "m/qmldir"},
        {"an absolute import",
         {{"main.qml", "import QtQuick\nimport \"/usr/lib/x\"\nItem {}"}},
         Kind::leavesBundle,
         "main.qml"},
        {"a file URL import",
         {{"main.qml", "import QtQuick; import 'file:///tmp/m'\nItem {}"}},
         Kind::leavesBundle,
         "main.qml"},
        {"an import that climbs out",
         {{"a/b.qml", "  import \"../../outside\"\nItem {}"}},
         Kind::leavesBundle,
         "a/b.qml"},
        {"a script import elsewhere",
         {{"s.js", ".import \"http://example.com/x.js\" as X\n"}},
         Kind::leavesBundle,
         "s.js"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TempFolder folder;
        const fs::path bundle = fs::path(folder.path()) / "X.app";
        fs::create_directories(bundle);
        for (const auto& [name, text] : each.files)
            write(bundle / name, text);
        const auto found = AppBundle::findNativeCode(bundle.string());
        ASSERT_EQ(found.has_value(), each.kind.has_value());
        if (found) {
            EXPECT_EQ(found->kind, *each.kind);
            EXPECT_EQ(found->item, each.item);
        }
    }
}

class AppUrlGuardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication refers to argc and argv for as long as it lives, so they are static
            // like the application itself. A process may have only one instance, hence the check
            // before making it.
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }

    AppUrlGuardTest() {
        bundle_ = root_ / "data/Devices/D/data/Containers/Bundle/Application/U/X.app";
        fs::create_directories(bundle_);
        fs::create_directories(root_ / "own");
        write(root_ / "secret.txt", "owner's");
        write(root_ / "data/Devices/D/data/Containers/Data/Application/V/notes.txt", "data");
        fs::create_symlink(root_ / "secret.txt", bundle_ / "link.txt");
        // The guard is an optional so that it can be made here, after the folders and the link are
        // in place.
        guard_.emplace(QString::fromStdString((root_ / "data").string()),
                       QStringList{QString::fromStdString((root_ / "own").string())});
    }

    QUrl file(const fs::path& path) const {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }

    testing::TempFolder folder_;
    // Initialised from folder_, so it has to stay declared after it.
    fs::path root_ = folder_.path();
    fs::path bundle_;
    std::optional<AppUrlGuard> guard_;
};

TEST_F(AppUrlGuardTest, OnlyBundlesAndTheRuntimesOwnFoldersAreReadable) {
    struct Case {
        const char* name;
        QUrl url;
        bool allowed;
    };
    // parts/qmldir is not written by the fixture: a file that does not exist is still allowed when
    // its place is inside the bundle. link.txt lies in the bundle but is refused, because its
    // target decides.
    const Case cases[] = {
        {"the bundle's own file", file(bundle_ / "main.qml"), true},
        {"a file the engine looks for in the bundle", file(bundle_ / "parts/qmldir"), true},
        {"the runtime's own folder", file(root_ / "own/QtQuick/qmldir"), true},
        {"the built-in scenes", QUrl("qrc:/simulator/HomeScreen.qml"), true},
        {"a web address", QUrl("https://example.com/a.png"), true},
        {"an owner's file", file(root_ / "secret.txt"), false},
        {"the system's", QUrl("file:///etc/passwd"), false},
        {"a link in the bundle to an owner's file", file(bundle_ / "link.txt"), false},
        {"a path that climbs out of the bundle",
         QUrl("file://" + QString::fromStdString(bundle_.string()) + "/../../../../../../../../secret.txt"),
         false},
        {"an app's data, not its bundle",
         file(root_ / "data/Devices/D/data/Containers/Data/Application/V/notes.txt"), false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(guard_->allows(each.url), each.allowed);
        // An allowed URL must come back unchanged, and a refused one as something else.
        EXPECT_EQ(guard_->intercept(each.url, QQmlAbstractUrlInterceptor::UrlString) == each.url,
                  each.allowed);
    }
}

// An import from outside fails, and an address an element resolves (as an image resolves its
// source) is the bundle's own or one that loads nothing.
TEST_F(AppUrlGuardTest, TheEngineLoadsNothingFromOutsideTheBundle) {
    write(root_ / "outside/qmldir", "module outside\nThing 1.0 Thing.qml\n");
    write(root_ / "outside/Thing.qml", "import QtQuick\nQtObject {}\n");
    write(bundle_ / "imports.qml",
          "import QtQuick\nimport \"file://" + (root_ / "outside").string() + "\"\nThing {}\n");
    write(bundle_ / "plain.qml", "import QtQuick\nQtObject {}\n");
    const QUrl secret = file(root_ / "secret.txt");
    // The unguarded round shows that the outside module loads by itself, so the failure in the
    // guarded round is the guard's doing.
    for (const bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        QQmlEngine engine;
        // The guard has to be in the engine before the components are made, since loading them is
        // what resolves the import.
        if (guarded)
            guard_->install(engine);
        QQmlComponent imports(&engine, file(bundle_ / "imports.qml"));
        std::unique_ptr<QObject> imported(imports.create());
        EXPECT_EQ(imported != nullptr, !guarded) << imports.errorString().toStdString();
        QQmlComponent plain(&engine, file(bundle_ / "plain.qml"));
        std::unique_ptr<QObject> shown(plain.create());
        ASSERT_NE(shown, nullptr) << plain.errorString().toStdString();
        QQmlContext* context = qmlContext(shown.get());
        EXPECT_EQ(context->resolvedUrl(secret) == secret, !guarded);
        // A relative address is resolved against the URL of plain.qml, so it lands in the bundle
        // in both rounds; icon.png itself need not exist.
        EXPECT_EQ(context->resolvedUrl(QUrl("icon.png")), file(bundle_ / "icon.png"));
    }
}

}  // namespace
}  // namespace lumvane::platform

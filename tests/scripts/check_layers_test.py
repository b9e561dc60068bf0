#!/usr/bin/env python3
"""scripts/check-layers on tiny trees: each case lays out a small repository (a graph, a README, a
few sources, QML files and CMake lists), changes one thing, and names what the check must say, or
nothing when the tree must pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import layergraph  # noqa: E402

GRAPH = """[layers]
base:
core: base
ui: base core
tests/support: base
[tests]
[to be removed]
"""
README = """# Fake
## Layout
<!-- layers: begin -->
    ui → base, core
    core → base
    base
<!-- layers: end -->
"""
TREE = {
    "scripts/layers.txt": GRAPH,
    "README.md": README,
    "src/base/Log.h": "#pragma once\n#include <string>\n",
    "src/core/Store.h": '#pragma once\n#include "base/Log.h"\n',
    "src/core/CMakeLists.txt": "lumvane_library(fake_core SOURCES Store.cpp PUBLIC_DEPS fake_base)\n",
    "src/base/CMakeLists.txt": "lumvane_library(fake_base SOURCES Log.cpp)\n",
    "src/ui/Window.cpp": '#include "core/Store.h"\n#include "base/Log.h"\n',
    "src/ui/CMakeLists.txt": ("lumvane_library(fake_ui SOURCES Window.cpp DEPS fake_core)\n"
                              "qt_add_resources(fake_ui \"qml\" PREFIX /fake BASE ${CMAKE_CURRENT_SOURCE_DIR}\n"
                              "  FILES qml/Main.qml qml/icon.svg)\n"),
    "src/ui/qml/Main.qml": "import QtQuick\nCard { }\n",
    "src/ui/qml/icon.svg": "<svg/>",
    "src/core/qml/Card.qml": "import QtQuick\n// Main { } in a comment is no use\nItem { property string s: \"Main\" }\n",
    "src/core/CoreTypes.cpp": ('#include "core/Store.h"\n'
                               'void f() { qmlRegisterType<Store>("Fake", 1, 0, "StoreItem"); }\n'),
    "tests/core/StoreTest.cpp": '#include "core/Store.h"\n#include "support/Helper.h"\n',
    "tests/ui/WindowTest.cpp": '#include "base/Log.h"\n',
    "tests/support/Helper.h": '#include "base/Log.h"\n',
}

CASES = [
    # name, files changed (None deletes one), what the check must say (None: nothing)
    ("the tree as laid out", {}, None),
    ("an include the graph lists", {"src/ui/Extra.cpp": '#include "core/Store.h"\n'}, None),
    ("an include of a folder above", {"src/base/Log.cpp": '#include "ui/Window.h"\n'},
     "src/base/Log.cpp:1: base uses ui (#include \"ui/Window.h\")"),
    ("an include that the graph reaches only through another folder",
     {"scripts/layers.txt": GRAPH.replace("ui: base core", "ui: core"),
      "README.md": README.replace("ui → base, core", "ui → core")},
     "src/ui/Window.cpp:2: ui uses base"),
    ("a cycle", {"scripts/layers.txt": GRAPH.replace("base:\n", "base: ui\n")}, "a cycle: base -> ui -> base"),
    ("a folder listed twice", {"scripts/layers.txt": GRAPH + "[layers]\ncore: base\n"}, "core is listed twice"),
    ("a use of a folder the graph lacks", {"scripts/layers.txt": GRAPH.replace("ui: base core", "ui: base web")},
     "ui may use web, which [layers] does not list"),
    ("a folder with code that the graph lacks", {"src/extra/Thing.cpp": "int x;\n"},
     "the folder extra is missing from layers.txt"),
    ("a graph folder with no folder", {"scripts/layers.txt": GRAPH + "[layers]\nghost: base\n"},
     "ghost has no folder src/ghost"),
    ("a QML type of a folder above", {"src/core/qml/Card.qml": "import QtQuick\nMain { }\n"},
     "src/core/qml/Card.qml:2: core uses ui (the QML type Main)"),
    ("a QML import by qrc: of a folder above",
     {"src/core/qml/Card.qml": 'import QtQuick\nImage { source: "qrc:/fake/qml/icon.svg" }\n'},
     "core uses ui (the resource qrc:/fake/qml/icon.svg)"),
    ("a QML type that C++ of a lower folder registers", {"src/ui/qml/Main.qml": "import Fake\nStoreItem { }\n"},
     None),
    ("a QML type through an import's name", {"src/core/qml/Card.qml": 'import "qrc:/fake/qml" as Ui\nUi.Main { }\n'},
     "core uses ui (the QML type Main)"),
    ("a QML module of a folder above", {
        "src/ui/CMakeLists.txt": TREE["src/ui/CMakeLists.txt"] + "qt_add_qml_module(fake_ui URI Fake.Ui QML_FILES qml/Main.qml)\n",
        "src/core/qml/Card.qml": "import QtQuick\nimport Fake.Ui\nItem { }\n"},
     "src/core/qml/Card.qml:2: core uses ui (the QML module Fake.Ui)"),
    ("a QML type that a folder above declares for its module", {
        "src/ui/Window.h": "class Panel : public QObject {\n    Q_OBJECT\n    QML_NAMED_ELEMENT(Pane)\n};\n",
        "src/core/qml/Card.qml": "import QtQuick\nPane { }\n"},
     "src/core/qml/Card.qml:2: core uses ui (the QML type Pane)"),
    ("a QML type that a lower folder declares for its module", {
        "src/core/Store.h": "#pragma once\nclass Store : public QObject {\n    Q_OBJECT\n    QML_ELEMENT\n};\n",
        "src/ui/qml/Main.qml": "import QtQuick\nStore { }\n"}, None),
    ("a QML use to be removed", {
        "src/core/qml/Card.qml": "import QtQuick\nMain { }\n",
        "scripts/layers.txt": GRAPH + "[qml to be removed]\ncore: ui\n"}, None),
    ("an include that only the QML may have", {
        "src/core/qml/Card.qml": "import QtQuick\nMain { }\n", "src/core/Store.cpp": '#include "ui/Window.h"\n',
        "scripts/layers.txt": GRAPH + "[qml to be removed]\ncore: ui\n"}, "src/core/Store.cpp:1: core uses ui"),
    ("a link the graph forbids", {"src/core/CMakeLists.txt": "lumvane_library(fake_core SOURCES Store.cpp DEPS fake_ui)\n"},
     "core uses ui (fake_core links fake_ui)"),
    ("a use to be removed", {"src/base/Log.cpp": '#include "core/Store.h"\n',
                             "scripts/layers.txt": GRAPH + "base: core\n"}, None),
    ("a use to be removed that nothing has", {"scripts/layers.txt": GRAPH + "core: ui\n"},
     "nothing in core uses ui any more: delete it from [to be removed]"),
    ("a test of what its folder reaches", {"tests/ui/WindowTest.cpp": '#include "base/Log.h"\n#include "core/Store.h"\n'},
     None),
    ("a test of a folder above its own", {"tests/core/UiTest.cpp": '#include "ui/Window.h"\n'},
     "tests/core/UiTest.cpp:1: a test of core uses ui"),
    ("a test that needs a folder its own does not reach",
     {"tests/core/WindowTest.cpp": '#include "ui/Window.h"\n', "scripts/layers.txt": GRAPH.replace(
         "[tests]\n", "[tests]\ncore: ui\n")}, None),
    ("a test use that nothing has", {"scripts/layers.txt": GRAPH.replace("[tests]\n", "[tests]\ncore: ui\n")},
     "nothing in the tests of core uses ui any more: delete it from [tests]"),
    ("the test support in the code", {"src/ui/Debug.cpp": '#include "support/Helper.h"\n'},
     "ui uses tests/support"),
    ("a third-party header in a base header", {"src/base/Log.h": "#pragma once\n#include <QString>\n"},
     "the base headers include no third-party header: QString"),
    ("a README that leaves out a folder", {"README.md": README.replace("    core → base\n", "")},
     "README.md: the layout leaves out core"),
    ("a README that names a folder that does not exist", {"README.md": README.replace("    base\n", "    base\n    web → base\n")},
     "README.md: the layout names web"),
    ("a README with a use the graph lacks", {"README.md": README.replace("core → base", "core → base, ui")},
     "README.md: the layout has core use ui"),
    ("a README without the list", {"README.md": "# Fake\n"}, "README.md: the layout section has no"),
]


def lay_out(root, changes):
    files = dict(TREE)
    files.update(changes)
    for path, text in files.items():
        if text is None:
            continue
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                lay_out(root, changes)
                problems = layergraph.check_tree(root)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in problem for problem in problems),
                                    f"expected {expected!r} among {problems}")

    def test_the_script_exits_with_1_on_a_problem_and_0_without(self):
        script = os.path.join(SCRIPTS, "check-layers")
        with tempfile.TemporaryDirectory() as root:
            lay_out(root, {})
            self.assertEqual(subprocess.run([sys.executable, script, root], capture_output=True).returncode, 0)
            lay_out(root, {"src/base/Log.cpp": '#include "ui/Window.h"\n'})
            failed = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            self.assertEqual(failed.returncode, 1)
            self.assertIn("base uses ui", failed.stdout)


class CheckQmlTest(unittest.TestCase):
    """scripts/check-qml follows an import of a resource folder to the components in it."""

    PARTS = {
        "src/ui/CMakeLists.txt": TREE["src/ui/CMakeLists.txt"] + (
            "qt_add_resources(fake_ui \"parts\" PREFIX /fake/parts BASE parts FILES parts/Panel.qml)\n"),
        "src/ui/parts/Panel.qml": "import QtQuick\nItem { required property int size }\n",
    }
    CASES = [
        ("a component given its required property", 'Panel { size: 2 }', None),
        ("a component without its required property", 'Panel { }', "Main.qml:3:8: Component is missing required property size"),
        ("a syntax error", 'Panel { size: }', "src/ui/qml/Main.qml:3"),
    ]

    @unittest.skipUnless(os.access("/usr/lib/qt6/bin/qmllint", os.X_OK), "no QML linter")
    def test_cases(self):
        script = os.path.join(SCRIPTS, "check-qml")
        for name, panel, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                main = 'import QtQuick\nimport "qrc:/fake/parts"\nItem { %s }\n' % panel
                lay_out(root, dict(self.PARTS, **{"src/ui/qml/Main.qml": main}))
                linted = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
                if expected is None:
                    self.assertEqual(linted.returncode, 0, linted.stdout)
                else:
                    self.assertEqual(linted.returncode, 1, linted.stdout)
                    self.assertIn(expected, linted.stdout)


if __name__ == "__main__":
    unittest.main()

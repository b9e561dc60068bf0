"""The layer graph of scripts/layers.txt and the checks that hold the tree to it: C++ includes, the
QML's types and resources, the CMake links and the README's layout. scripts/check-layers runs the
checks; scripts/check-qml borrows the QML resources' layout from here.
"""
import glob
import os
import re

# Third-party headers that the headers of these layers must not include (their sources may).
CLEAN_HEADERS = {
    "base": None,  # none at all
    "texts": ["unicode/"],  # ICU stays in the sources
}
THIRD_PARTY = re.compile(
    r"(asio|openssl/|nlohmann/|unicode/|Q[A-Za-z]+|qt|glib|gio/|libsecret/|nss|cert\.h|gst/|plist/|png\.h|"
    r"turbojpeg|libyuv|gtest/|gmock/|benchmark/|archive|tesseract|qrencode)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SECTIONS = ("layers", "tests", "to be removed", "qml to be removed")


class Graph:
    """The folders with what each may use, the extra uses of their tests, and the uses to be removed
    (those of C++ and CMake, and those of the QML alone)."""

    def __init__(self, layers, tests, removals, qml_removals):
        self.layers = layers
        self.tests = tests
        self.removals = removals
        self.qml_removals = qml_removals
        self._reach = {}

    def reach(self, folder):
        """Every folder below this one, through any path of the graph."""
        if folder not in self._reach:
            self._reach[folder] = set()  # a cycle ends here; check_cycles reports it
            below = set()
            for lower in self.layers.get(folder, []):
                below |= {lower} | self.reach(lower)
            self._reach[folder] = below
        return self._reach[folder]

    def allows(self, folder, used, is_test, qml=False):
        """Whether code of folder (a test of it, when is_test) may use the folder used."""
        if used == folder:
            return True
        if is_test:
            return (used in self.reach(folder) or used == "tests/support" or used in self.tests.get(folder, [])
                    or used in self.removals.get(folder, []) or used in self.qml_removals.get(folder, []))
        return (used in self.layers.get(folder, []) or used in self.removals.get(folder, [])
                or (qml and used in self.qml_removals.get(folder, [])))


def read_graph(path, problems):
    """Reads a layers file; what is malformed goes to problems."""
    sections = {name: {} for name in SECTIONS}
    section = None
    name = os.path.basename(path)
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                if section not in sections:
                    problems.append(f"{name}:{number}: unknown section [{section}]")
                    section = None
                continue
            folder, colon, uses = line.partition(":")
            folder = folder.strip()
            if section is None or not colon:
                problems.append(f"{name}:{number}: expected '<folder>: <folders it may use>' in a section")
                continue
            if folder in sections[section]:
                problems.append(f"{name}:{number}: {folder} is listed twice in [{section}]")
            sections[section][folder] = uses.split()
    graph = Graph(sections["layers"], sections["tests"], sections["to be removed"], sections["qml to be removed"])
    known = set(graph.layers)
    for section in SECTIONS:
        for folder, uses in sections[section].items():
            if folder not in known:
                problems.append(f"{name}: [{section}] names {folder}, which [layers] does not list")
            for used in uses:
                if used not in known:
                    problems.append(f"{name}: {folder} may use {used}, which [layers] does not list")
                elif used == folder:
                    problems.append(f"{name}: {folder} lists itself")
                elif section != "layers" and used in graph.layers.get(folder, []):
                    problems.append(f"{name}: [{section}] repeats {folder} -> {used} of [layers]")
    return graph


def check_cycles(graph, problems):
    """Reports each cycle of the graph once, as the path around it."""
    state = {}

    def visit(folder, path):
        state[folder] = "open"
        for used in graph.layers.get(folder, []):
            if state.get(used) == "open":
                cycle = path[path.index(used):] + [used]
                problems.append("layers.txt: a cycle: " + " -> ".join(cycle))
            elif used not in state:
                visit(used, path + [used])
        state[folder] = "done"

    for folder in graph.layers:
        if folder not in state:
            visit(folder, [folder])


def layer_of_file(graph, relative):
    """The layer a file of the repository belongs to and whether it is a test, or (None, False)."""
    parts = relative.split("/")
    top, rest = parts[0], parts[1:]
    if top == "src" and len(rest) > 1:
        nested = "/".join(rest[:2])
        return (nested if len(rest) > 2 and nested in graph.layers else rest[0]), False
    if top == "platform" and len(rest) > 1:
        return "platform/" + rest[0], False
    if top == "tests" and len(rest) > 1:
        if rest[0] in ("support", "browser"):
            return "tests/" + rest[0], False
        if rest[0] == "platform" and len(rest) > 2:
            return "platform/" + rest[1], True
        nested = "/".join(rest[:2])
        return (nested if len(rest) > 2 and nested in graph.layers else rest[0]), True
    return None, False


def layer_of_include(graph, path):
    """The layer an include names, or None for third-party and same-folder headers. The tests
    include their helpers from tests/ ("support/…")."""
    parts = path.split("/")
    if parts[0] == "support" and len(parts) > 1:
        return "tests/support"
    for length in (2, 1):
        key = "/".join(parts[:length])
        if len(parts) > length and key in graph.layers:
            return key
    return None


def source_files(root, suffixes):
    for top in ("src", "platform", "tests"):
        for folder, folders, files in os.walk(os.path.join(root, top)):
            folders[:] = sorted(name for name in folders if name != "node_modules")
            for name in sorted(files):
                if name.endswith(suffixes):
                    yield os.path.relpath(os.path.join(folder, name), root)


class Uses:
    """The uses the code has, so that a use to be removed that nothing has any more is reported."""

    def __init__(self):
        self.seen = set()
        self.seen_by_tests = set()

    def note(self, folder, used, is_test=False):
        (self.seen_by_tests if is_test else self.seen).add((folder, used))


def check_use(graph, uses, where, folder, is_test, used, what, problems, qml=False):
    if used is None or used == folder:
        return
    uses.note(folder, used, is_test)
    if not graph.allows(folder, used, is_test, qml):
        whose = f"a test of {folder}" if is_test else folder
        problems.append(f"{where}: {whose} uses {used} ({what}), which layers.txt does not allow")


def check_includes(root, graph, relative, uses, problems):
    layer, is_test = layer_of_file(graph, relative)
    if layer not in graph.layers:
        return
    clean = CLEAN_HEADERS.get(layer, []) if relative.endswith(".h") and not is_test else []
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, path = match.groups()
            if quote == '"':
                check_use(graph, uses, f"{relative}:{number}", layer, is_test, layer_of_include(graph, path),
                          f'#include "{path}"', problems)
            if clean is None and THIRD_PARTY.match(path) and quote == "<":
                problems.append(f"{relative}:{number}: the {layer} headers include no third-party header: {path}")
            elif clean and quote == "<" and any(path.startswith(prefix) for prefix in clean):
                problems.append(f"{relative}:{number}: the {layer} headers keep {path} in their sources")


def check_folders(root, graph, problems):
    """Every folder with code is in the graph, and every folder of the graph exists."""
    listed = set()
    for relative in source_files(root, (".h", ".cpp", ".qml")):
        layer, _ = layer_of_file(graph, relative)
        if layer is not None:
            listed.add(layer)
            if layer not in graph.layers and not relative.startswith("tests/"):
                problems.append(f"{relative}: the folder {layer} is missing from layers.txt")
    for folder in graph.layers:
        place = folder if folder.startswith(("platform/", "tests/")) else "src/" + folder
        if not os.path.isdir(os.path.join(root, place)):
            problems.append(f"layers.txt: {folder} has no folder {place}")


# CMake: commands, targets, links and resources.
COMMAND = re.compile(r"\b([A-Za-z_]\w*)\s*\(")


def cmake_commands(text):
    """Each command of a CMake file as (name, its arguments as words)."""
    text = re.sub(r"#[^\n]*", "", text)
    at = 0
    while True:
        match = COMMAND.search(text, at)
        if not match:
            return
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1).lower(), text[match.end():end - 1].split()
        at = end


def cmake_files(root):
    for top in ("src", "platform", "tests"):
        for folder, folders, files in os.walk(os.path.join(root, top)):
            folders[:] = sorted(name for name in folders if name != "node_modules")
            if "CMakeLists.txt" in files:
                yield os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root)


LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS", "PUBLIC_DEPS", "SOURCES", "LABEL", "ENVIRONMENT", "TIMEOUT"}
DEFINES = {"lumvane_library", "add_library", "add_executable", "lumvane_tests", "lumvane_runtime_tests"}


def check_links(root, graph, uses, problems):
    """The links between our own targets follow the graph, like the includes."""
    owners, links = {}, []
    for relative in cmake_files(root):
        layer, is_test = layer_of_file(graph, relative)
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            for command, words in cmake_commands(source.read()):
                if command in DEFINES and words:
                    owners[words[0]] = (layer, is_test)
                if command in ("lumvane_library", "lumvane_tests", "lumvane_runtime_tests"):
                    kept = False
                    for word in words[1:]:
                        if word in LINK_KEYWORDS:
                            kept = word in ("DEPS", "PUBLIC_DEPS")
                        elif kept:
                            links.append((relative, words[0], word))
                elif command == "target_link_libraries" and words:
                    links.extend((relative, words[0], word) for word in words[1:] if word not in LINK_KEYWORDS)
    for relative, target, linked in links:
        if target not in owners or linked not in owners:
            continue
        (layer, is_test), (used, _) = owners[target], owners[linked]
        if layer in graph.layers and used in graph.layers:
            check_use(graph, uses, relative, layer, is_test, used, f"{target} links {linked}", problems)


MODULE_KEYWORDS = {"URI", "VERSION", "RESOURCE_PREFIX", "OUTPUT_DIRECTORY", "QML_FILES", "SOURCES", "RESOURCES",
                   "IMPORTS", "DEPENDENCIES", "NO_PLUGIN", "STATIC", "SHARED", "NO_LINT", "NO_CACHEGEN"}


def cmake_lists(root, graph):
    """Each CMake file of the tree: its folder, the layer that owns it and its commands."""
    for relative in cmake_files(root):
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            commands = list(cmake_commands(source.read()))
        yield os.path.dirname(os.path.join(root, relative)), layer_of_file(graph, relative)[0], commands


def qml_modules(root, graph):
    """Each QML module that the build makes (qt_add_qml_module): its URI, the folder that owns it, its
    resource folder ("/lumvane/modules/Lumvane/Updates") and its QML files as {resource name: path in
    the repository}."""
    modules = []
    root = os.path.abspath(root)
    for folder, layer, commands in cmake_lists(root, graph):
        aliases = {}
        for command, words in commands:
            if command == "set_source_files_properties" and "QT_RESOURCE_ALIAS" in words:
                aliases[os.path.normpath(os.path.join(folder, words[0]))] = words[words.index("QT_RESOURCE_ALIAS") + 1]
        for command, words in commands:
            if command != "qt_add_qml_module" or "URI" not in words:
                continue
            uri = words[words.index("URI") + 1]
            prefix = words[words.index("RESOURCE_PREFIX") + 1] if "RESOURCE_PREFIX" in words else "/"
            files, kept = {}, False
            for word in words[1:]:
                if word in MODULE_KEYWORDS:
                    kept = word == "QML_FILES"
                elif kept:
                    path = os.path.normpath(os.path.join(folder, word))
                    files[aliases.get(path) or word] = os.path.relpath(path, root)
            modules.append((uri, layer, prefix.rstrip("/") + "/" + uri.replace(".", "/"), files))
    return modules


def qml_resources(root, graph):
    """Each file that the build puts into the Qt resources: its resource path ("/lumvane/qml/X.qml"),
    its path in the repository and the folder that owns it, with the QML files of the modules."""
    resources = [(place + "/" + name, path, layer)
                 for _, layer, place, files in qml_modules(root, graph) for name, path in files.items()]
    root = os.path.abspath(root)
    for folder, layer, commands in cmake_lists(root, graph):

        def expand(word):
            return (word.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
                    .replace("${PROJECT_SOURCE_DIR}", root).strip('"'))

        lists, aliases = {}, {}
        for command, words in commands:
            if command == "file" and words[:1] == ["GLOB"]:
                base = folder
                patterns = []
                rest = iter(words[2:])
                for word in rest:
                    if word == "RELATIVE":
                        next(rest)
                    elif word != "CONFIGURE_DEPENDS":
                        patterns.append(os.path.join(folder, expand(word)))
                lists[words[1]] = sorted(path for pattern in patterns for path in glob.glob(pattern))
            elif command == "set_source_files_properties" and "QT_RESOURCE_ALIAS" in words:
                aliases[os.path.normpath(expand(words[0]))] = words[words.index("QT_RESOURCE_ALIAS") + 1]
        for command, words in commands:
            if command != "qt_add_resources" or "FILES" not in words:
                continue
            prefix = expand(words[words.index("PREFIX") + 1]) if "PREFIX" in words else "/"
            base = os.path.join(folder, expand(words[words.index("BASE") + 1])) if "BASE" in words else folder
            for word in words[words.index("FILES") + 1:]:
                variable = re.fullmatch(r"\$\{(\w+)\}", word)
                paths = lists.get(variable.group(1), []) if variable else [os.path.join(folder, expand(word))]
                for path in paths:
                    path = os.path.normpath(path)
                    name = aliases.get(path) or os.path.relpath(path, os.path.normpath(base))
                    resources.append((prefix.rstrip("/") + "/" + name, os.path.relpath(path, root), layer))
    return resources


# QML: the types and resources each file uses.
IMPORT = re.compile(r"^\s*import\s+(\S+)(?:\s+[\d.]+)?(?:\s+as\s+(\w+))?", re.M)
REGISTER = re.compile(r'qmlRegister\w*(?:<(\w+)>)?\(\s*"[\w.]+"\s*,\s*\d+\s*,\s*\d+\s*,\s*"(\w+)"', re.S)
# A class that a QML module exposes by its own name (QML_ELEMENT) or another (QML_NAMED_ELEMENT).
DECLARED = re.compile(r"^\s*class\s+(\w+)\b[^;{]*\{[^{}]*?\bQML_(?:NAMED_ELEMENT\((\w+)\)|ELEMENT\b)", re.M)
TYPE_NAME = re.compile(r"(?<![\w.])([A-Z]\w*)(?:\s*\.\s*([A-Z]\w*))?")


def split_qml(text):
    """The code of a QML file without its comments and string literals, and those literals."""
    code, strings = [], []
    at, size = 0, len(text)
    while at < size:
        char = text[at]
        if text.startswith("//", at):
            end = text.find("\n", at)
            at = size if end < 0 else end
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            at = size if end < 0 else end + 2
        elif char in "\"'`":
            end = at + 1
            while end < size and text[end] != char:
                end += 2 if text[end] == "\\" else 1
            strings.append(text[at + 1:end])
            code.append('""')
            at = end + 1
        else:
            code.append(char)
            at += 1
    return "".join(code), strings


def qml_types(root, graph):
    """The types our own code gives the QML: each QML file of src/ by its name, and each type that C++
    registers, owned by the folder of its class (or of the registering file)."""
    types = {}
    classes = {}
    for relative in source_files(root, (".h",)):
        if relative.startswith("src/"):
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
                for name in re.findall(r"^\s*class\s+(\w+)\b[^;]*$", source.read(), re.M):
                    classes.setdefault(name, layer_of_file(graph, relative)[0])
    for relative in source_files(root, (".qml", ".cpp", ".h")):
        if not relative.startswith("src/"):
            continue
        layer = layer_of_file(graph, relative)[0]
        if relative.endswith(".qml"):
            types.setdefault(os.path.basename(relative)[:-4], set()).add(layer)
            continue
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for cls, name in REGISTER.findall(text):
            types.setdefault(name, set()).add(classes.get(cls, layer))
        for cls, name in DECLARED.findall(text):
            types.setdefault(name or cls, set()).add(layer)
    return types


def check_qml(root, graph, relative, types, resources, uses, problems, modules=()):
    layer, is_test = layer_of_file(graph, relative)
    if layer not in graph.layers:
        return
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        text = source.read()
    code, strings = split_qml(text)
    aliases = {alias for _, alias in IMPORT.findall(text) if alias}
    imported = {path.strip("\"'") for path, _ in IMPORT.findall(text)}
    found = {}
    owners_of = {}
    for uri, owner, _, _ in modules:
        owners_of.setdefault(uri, set()).add(owner)
    for uri in sorted(imported):
        owners = owners_of.get(uri, set())
        if owners and layer not in owners:
            found.setdefault("module " + uri, owners)
    for match in TYPE_NAME.finditer(code):
        first, second = match.groups()
        for name in [first] + ([second] if second and first in aliases else []):
            owners = types.get(name, set())
            if owners and layer not in owners:
                found.setdefault(name, owners)
    for string in strings:
        if string.startswith("qrc:/") and string not in imported:
            owners = {owner for path, _, owner in resources if path.startswith(string[4:])}
            if owners and layer not in owners:
                found.setdefault(string, owners)
    line_of = {}
    for name in found:
        if name.startswith("module "):
            pattern = r"^\s*import\s+%s\b" % re.escape(name[len("module "):])
        else:
            pattern = re.escape(name) if name.startswith("qrc:") else r"(?<![\w.])%s\b" % name
        match = re.search(pattern, text, re.M)
        line_of[name] = text.count("\n", 0, match.start()) + 1 if match else 1
    for name, owners in sorted(found.items()):
        if any(graph.allows(layer, owner, is_test, qml=True) for owner in owners):
            for owner in owners:
                uses.note(layer, owner, is_test)
            continue
        for owner in sorted(owners):
            what = (f"the resource {name}" if name.startswith("qrc:") else f"the QML {name}"
                    if name.startswith("module ") else f"the QML type {name}")
            check_use(graph, uses, f"{relative}:{line_of[name]}", layer, is_test, owner, what, problems, qml=True)


# README: the layout section lists the graph.
README_BLOCK = re.compile(r"<!-- layers: begin.*?-->\n(.*?)<!-- layers: end -->", re.S)


def readme_lines(graph):
    """The graph as the README shows it: one line per folder, upper folders first."""
    order = []

    def place(folder):
        if folder in order:
            return
        for used in graph.layers[folder]:
            place(used)
        order.append(folder)

    for folder in graph.layers:
        if not folder.startswith("tests/"):
            place(folder)
    lines = []
    for folder in reversed(order):
        uses = graph.layers[folder]
        lines.append(f"    {folder} → {', '.join(uses)}" if uses else f"    {folder}")
    return lines


def check_readme(root, graph, problems):
    path = os.path.join(root, "README.md")
    with open(path, encoding="utf-8") as source:
        text = source.read()
    match = README_BLOCK.search(text)
    if not match:
        problems.append("README.md: the layout section has no <!-- layers: begin --> … <!-- layers: end --> block")
        return
    shown = {}
    for line in match.group(1).splitlines():
        line = line.strip().strip("`")
        if not line:
            continue
        folder, _, uses = line.partition("→")
        shown[folder.strip()] = [used.strip() for used in uses.split(",") if used.strip()]
    for folder, uses in shown.items():
        if folder not in graph.layers:
            problems.append(f"README.md: the layout names {folder}, which layers.txt does not list")
            continue
        for used in uses:
            if used not in graph.layers[folder]:
                problems.append(f"README.md: the layout has {folder} use {used}, which layers.txt does not")
        for used in graph.layers[folder]:
            if used not in uses:
                problems.append(f"README.md: the layout leaves out that {folder} uses {used}")
    for folder in graph.layers:
        if folder not in shown and not folder.startswith("tests/"):
            problems.append(f"README.md: the layout leaves out {folder}")


def check_tree(root):
    """Every check; the problems found, one line each."""
    problems = []
    graph = read_graph(os.path.join(root, "scripts", "layers.txt"), problems)
    if problems:
        return problems
    check_cycles(graph, problems)
    if problems:
        return problems
    check_folders(root, graph, problems)
    uses = Uses()
    for relative in source_files(root, (".h", ".cpp")):
        check_includes(root, graph, relative, uses, problems)
    check_links(root, graph, uses, problems)
    types, resources, modules = qml_types(root, graph), qml_resources(root, graph), qml_modules(root, graph)
    for relative in source_files(root, (".qml",)):
        check_qml(root, graph, relative, types, resources, uses, problems, modules)
    for section, listed, seen, whose in (("to be removed", graph.removals, uses.seen, ""),
                                         ("qml to be removed", graph.qml_removals, uses.seen, ""),
                                         ("tests", graph.tests, uses.seen_by_tests, "the tests of ")):
        for folder, used in sorted((folder, used) for folder, all_used in listed.items() for used in all_used):
            if (folder, used) not in seen:
                problems.append(f"layers.txt: nothing in {whose}{folder} uses {used} any more: "
                                f"delete it from [{section}]")
    check_readme(root, graph, problems)
    return problems

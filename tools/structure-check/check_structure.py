#!/usr/bin/env python3
"""Checks the source tree's structure and fails (exit 1) on what breaks it:

- an #include from a folder into a folder above it (the layer orders below, for each deliverable and
  common/, platform/, simulator/; a folder's qt/ child sits in its folder's layer; tests/ are left out);
- an include cycle between files: a header with its own .cpp (and its private XInternal.h) is one
  unit, and no unit may reach itself again through the includes of the others;
- a Qt Widgets header included outside a qt/ folder, or a test-support header included by product code;
- a product target (built from the deliverables, common/, platform/ or simulator/) that links test
  support (a target of a tests/, testsupport/ or fake/ folder, GoogleTest, Qt Test), directly or
  through the targets it links, or builds a test-support source;
- a Qt-free product target (none of its sources in a qt/ folder) that links Qt Widgets, directly or
  through a Qt-free target it links (a qt/ target may link Widgets, and so may what links it);
- an include of twain_source/ from panel/ or fax_sender/;
- a libjpeg or libtiff header included outside platform/codecs/;
- a function over 120 lines (a brace-matching scan) or a file over 800 lines, outside tests, tables,
  fuzz/ and bench/.

Usage: check_structure.py [ROOT]   (ROOT defaults to the source tree this script sits in)
"""
import glob
import os
import re
import sys

MAX_FUNCTION_LINES = 120
MAX_FILE_LINES = 800

# Top layer first. A folder may include its own layer and any layer after it, never one before it.
# "" is the folder's own root (the .ds module's entry). A folder missing from its list is an error,
# so a new folder has to be given its place. A key may be a folder inside another key's folder: its
# children are then ordered among themselves too.
LAYERS = {
    "twain_source": [
        [""], ["session"], ["testsupport"], ["protocol"], ["adjust"], ["ui"], ["views"],
        ["engine"], ["image"], ["res"],
    ],
    "driver_adapter": [[""], ["fake"], ["tb01lld"]],
    "scanner_access": [
        ["velkaro"], ["api"], ["scan"], ["calibration"], ["session"], ["model"], ["chip"],
        ["usb"], ["base"],
    ],
    "panel": [[""], ["quintaven"], ["dialogs"], ["app"], ["print"], ["imaging"], ["imagefiles"], ["res"]],
    "fax_sender": [[""], ["kelvane"], ["forms"], ["components"], ["engine"], ["res"]],
    # The engine's own root holds what every part shares (the error codes).
    "fax_sender/engine": [["send"], ["text"], ["tiff"], ["record"], ["convert"], ["apf"], [""]],
    "common": [[""], ["archive"], ["ui"], ["image"]],
    "platform": [
        ["testsupport"], ["twain"], ["sti"], ["mail"], ["registry"], ["ini"], ["lock"], ["codecs"],
        ["serial"], ["usb"], ["paths"], ["module"], ["process"], ["filemap"], ["power"], ["ui"],
        ["cms"], ["memory"], ["thread"], ["clock"], ["args"], ["text"], ["simd"],
    ],
    "simulator": [[""], ["faxline"], ["modem"], ["scanner"]],
}

# Faults that stand in files their owners are changing now; each is to be removed at its fix.
# An entry no longer found is reported so that it can be dropped.
# Up-includes as (file, included file).
PENDING_UP_INCLUDES: set = set()
# Include cycles as the sorted tuple of the units (paths without extension) that form them.
PENDING_CYCLES: set = set()
# Qt Widgets or test-support includes as (file, included file).
PENDING_BOUNDARY_INCLUDES: set = set()
# Product targets linking test support as (product target, test-support target).
PENDING_TEST_LINKS: set = set()
# Qt-free product targets linking Qt Widgets as (product target, Widgets library).
PENDING_WIDGET_LINKS: set = set()
# Long files and functions of the same kind, as "path" or "path:function".
PENDING_LENGTHS: set = set()

# The folders of the product: the deliverables and what they share. Tools, benchmarks and fuzz
# targets may use test support.
PRODUCT_TOPS = ("twain_source", "driver_adapter", "scanner_access", "panel", "fax_sender", "common",
                "platform", "simulator")
TEST_SUPPORT_FOLDERS = ("tests", "testdata", "testsupport", "fake")
TEST_SUPPORT_LIBRARIES = re.compile(r"^(GTest::\w+|gtest\w*|gmock\w*|Qt6::Test|benchmark::\w+)$")
# Qt Widgets and the Qt modules that link it for whoever links them.
WIDGETS_LIBRARIES = re.compile(r"^Qt6::(\w*Widgets|PrintSupport)$")
# Qt Widgets headers: <QtWidgets/...> and the class headers of the module, as the installed Qt has
# them (the commonest ones when no Qt is found, so the check still means something there).
QT_WIDGETS_DIRS = ("/usr/include/*/qt6/QtWidgets", "/usr/include/qt6/QtWidgets", "/usr/local/include/qt6/QtWidgets")
QT_WIDGETS_FALLBACK = {"QApplication", "QWidget", "QDialog", "QMainWindow", "QLabel", "QPushButton",
                       "QAbstractButton", "QComboBox", "QLineEdit", "QMessageBox", "QScrollBar", "QLayout"}


def qt_widgets_classes():
    for pattern in QT_WIDGETS_DIRS:
        for folder in sorted(glob.glob(pattern)):
            names = {name for name in os.listdir(folder) if name.startswith("Q") and "." not in name}
            if names:
                return names - {"QtWidgets", "QtWidgetsDepends", "QtWidgetsVersion"}
    return QT_WIDGETS_FALLBACK


CLIENTS_OF_COMMON_ONLY = ("panel", "fax_sender")
CODEC_HOME = "platform/codecs"
CODEC_HEADER = re.compile(r"^(jpeglib|jerror|jconfig|jmorecfg|turbojpeg|tiff|tiffio|tiffconf|tiffvers)\.(h|hxx)$")

SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED_TOP = {"build", "fuzz", "bench", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(("build", ".")) or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_EXTENSIONS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def is_test_code(path):
    parts = path.split("/")
    return "tests" in parts[:-1] or "testdata" in parts[:-1]


def is_test_support(path):
    return any(part in TEST_SUPPORT_FOLDERS for part in path.split("/")[:-1])


def is_table(path):
    # Files that are data: register, motor and model tables, string tables.
    return re.search(r"(Tables?|Strings)\.(cpp|h)$", path.split("/")[-1]) is not None


def resolve(path, target, files):
    """The tree's file a quoted include names (from the root, or beside the including file), or None."""
    if target in files:
        return target
    beside = os.path.normpath(os.path.join(os.path.dirname(path), target)).replace(os.sep, "/")
    return beside if beside in files else None


def layer_of(path, key):
    """(layer index or None, folder) of a file inside the layered folder key, or None outside it."""
    if not path.startswith(key + "/"):
        return None
    parts = path[len(key) + 1:].split("/")
    folder = parts[0] if len(parts) > 1 else ""
    for index, group in enumerate(LAYERS[key]):
        if folder in group:
            return index, folder
    return None, folder


def check_layers(path, target, problems, seen_pending):
    for key in LAYERS:
        here, there = layer_of(path, key), layer_of(target, key)
        if here is None or there is None or here[1] == there[1]:
            continue
        if here[0] is None:
            problems.append(f"{path}: folder {key}/{here[1]}/ has no place in the layer order")
        elif there[0] is None:
            problems.append(f"{path}: includes {target}, whose folder has no place in the layer order")
        elif there[0] < here[0]:
            if (path, target) in PENDING_UP_INCLUDES:
                seen_pending.add((path, target))
                continue
            problems.append(f"{path}: includes {target}, from {here[1] or 'the root'}/ up into {there[1] or 'the root'}/")


def check_boundaries(path, quote, target, resolved, tree, problems, seen_pending):
    """Product code stays out of Qt Widgets outside qt/ folders, and out of test support."""
    if path.split("/")[0] not in PRODUCT_TOPS or tree.is_test_file(path):
        return
    fault = None
    if (target.startswith("QtWidgets/") or target in tree.qt_widgets) and "qt" not in path.split("/")[:-1]:
        fault = f"includes the Qt Widgets header <{target}> outside a qt/ folder"
    elif quote == '"' and resolved and tree.is_test_file(resolved):
        fault = f"includes the test-support header {resolved}"
    if fault is None:
        return
    if (path, target) in PENDING_BOUNDARY_INCLUDES:
        seen_pending.add((path, target))
    else:
        problems.append(f"{path}: {fault}")


def check_includes(path, text, tree, edges, problems, seen_pending):
    test_code = is_test_code(path)
    for quote, target in INCLUDE.findall(text):
        name = target.split("/")[-1]
        if CODEC_HEADER.match(name) and not path.startswith(CODEC_HOME + "/"):
            problems.append(f"{path}: includes the codec library header <{target}> outside {CODEC_HOME}/")
        if path.split("/")[0] in CLIENTS_OF_COMMON_ONLY and target.startswith("twain_source/"):
            problems.append(f"{path}: includes {target}; {path.split('/')[0]}/ may use common/ and platform/ only")
        if test_code:
            continue
        resolved = resolve(path, target, tree.files) if quote == '"' else None
        check_boundaries(path, quote, target, resolved, tree, problems, seen_pending)
        if quote != '"':
            continue
        check_layers(path, resolved or target, problems, seen_pending)
        if resolved:
            edges.append((path, resolved))


def unit_of(path):
    """A header, its .cpp and its private XInternal.h are one unit."""
    stem = re.sub(r"\.(h|hpp|cpp|cc|c)$", "", path)
    return re.sub(r"(?<=\w)Internal$", "", stem)


def strongly_connected(graph):
    """The strongly connected sets of a graph {node: set of nodes}, each of more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return found


def shortest_cycle(graph, members):
    """A shortest way from the first member back to itself, inside the members."""
    start, inside = members[0], set(members)
    previous, frontier = {}, [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph[node] & inside):
                if child == start:
                    way = [node]
                    while way[-1] != start:
                        way.append(previous[way[-1]])
                    return way[::-1] + [start]
                if child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    return members


def check_cycles(edges, problems, seen_pending):
    graph, example = {}, {}
    for path, target in edges:
        a, b = unit_of(path), unit_of(target)
        if a != b:
            graph.setdefault(a, set()).add(b)
            graph.setdefault(b, set())
            example.setdefault((a, b), (path, target))
    for members in strongly_connected(graph):
        if tuple(members) in PENDING_CYCLES:
            seen_pending.add(tuple(members))
            continue
        cycle = shortest_cycle(graph, members)
        steps = ", ".join(f"{example[(a, b)][0]} includes {example[(a, b)][1]}" for a, b in zip(cycle, cycle[1:]))
        problems.append(f"include cycle among {len(members)} units: {steps}")


def blank_comments_and_literals(text):
    """The text with comments, string and character literals and preprocessor lines blanked
    (newlines kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end])[2:])
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(" ")  # digit separator (1'000'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            if c == "\n":
                line_start = True
            i += 1
    return "".join(out)


def matching_brace(text, i):
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "{":
            depth += 1
        elif text[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


def has_top_level_assignment(header):
    depth = 0
    for k, c in enumerate(header):
        if c in "([<":
            depth += 1
        elif c in ")]>":
            depth -= 1
        elif c == "=" and depth <= 0:
            before, after = header[:k].rstrip(), header[k + 1:k + 2]
            if after == "=" or before.endswith(("=", "!", "<", ">", "operator")):
                continue
            return True
    return False


def without_template_prefix(header):
    """The header without its leading "template <...>" lists."""
    while True:
        m = re.match(r"\s*template\s*<", header)
        if not m:
            return header
        depth, k = 1, m.end()
        while k < len(header) and depth:
            depth += {"<": 1, ">": -1}.get(header[k], 0)
            k += 1
        header = header[k:]


FUNCTION_TAIL = re.compile(
    r"\)\s*((const|noexcept|override|final|mutable|volatile|&|&&)\s*)*(->\s*[\w:<>,\s*&]+)?$|\}$")


def functions(text):
    """(name, first line, last line) of every function defined at namespace or class scope."""
    found = []
    header_start = 0
    i, n = 0, len(text)
    depth_stack = []  # braces of namespaces, classes, extern "C" blocks we are inside

    def header_text():
        return text[header_start:i]

    while i < n:
        c = text[i]
        if c == ";" or (c == "}" and depth_stack):
            if c == "}":
                depth_stack.pop()
            header_start = i + 1
        elif c == "{":
            header = " ".join(header_text().split())
            if re.search(r"\bnamespace\b", header) or re.fullmatch(r'extern\s*"\s*"', header):
                depth_stack.append(i)
                header_start = i + 1
            elif re.search(r"\b(class|struct|union)\b", without_template_prefix(header)) \
                    and "(" not in without_template_prefix(header):
                depth_stack.append(i)
                header_start = i + 1
            elif "(" in header and not re.search(r"\benum\b", header) and not has_top_level_assignment(header) \
                    and FUNCTION_TAIL.search(header):
                end = matching_brace(text, i)
                start = header_start + (len(header_text()) - len(header_text().lstrip()))
                name = re.search(r"([\w:~<>]+(operator\s*\S+)?)\s*\((?!.*\boperator\b)", header)
                found.append((name.group(1) if name else header[:40],
                              text.count("\n", 0, start) + 1, text.count("\n", 0, end) + 1))
                i = end
                header_start = i + 1
            else:
                # An initializer, an enum or a member's braced initializer: part of the header.
                i = matching_brace(text, i)
        i += 1
    return found


def check_lengths(path, text, problems, seen_pending):
    lines = text.count("\n") + (0 if text.endswith("\n") else 1)
    if lines > MAX_FILE_LINES:
        if path in PENDING_LENGTHS:
            seen_pending.add(path)
        else:
            problems.append(f"{path}: {lines} lines (more than {MAX_FILE_LINES})")
    for name, first, last in functions(blank_comments_and_literals(text)):
        length = last - first + 1
        if length > MAX_FUNCTION_LINES:
            key = f"{path}:{name}"
            if key in PENDING_LENGTHS:
                seen_pending.add(key)
            else:
                problems.append(f"{path}:{first}: {name} is {length} lines (more than {MAX_FUNCTION_LINES})")


CMAKE_COMMAND = re.compile(r"^[ \t]*(\w+)[ \t]*\(", re.M)
CMAKE_TOKEN = re.compile(r'"[^"]*"|[^\s"]+')
CMAKE_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "MODULE", "OBJECT", "EXCLUDE_FROM_ALL",
                  "WIN32", "IMPORTED", "GLOBAL", "ALIAS"}
# The project's own functions that make test programs.
TEST_PROGRAM_MAKERS = {"k470_add_test": "", "k470_add_benchmark": "", "k470_add_fuzzer": "fuzz_"}


def cmake_commands(text):
    """(command, argument tokens) of a CMake file, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in CMAKE_COMMAND.finditer(text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield match.group(1).lower(), [t.strip('"') for t in CMAKE_TOKEN.findall(text[match.end():i - 1])]


def keyword_values(args, keyword):
    """The values after a keyword of cmake_parse_arguments style arguments, up to the next keyword."""
    values, taking = [], False
    for arg in args:
        if arg.isupper() and arg.replace("_", "").isalpha():
            taking = arg == keyword
        elif taking:
            values.append(arg)
    return values


class CMakeTargets:
    def __init__(self):
        self.folder, self.test_program, self.links, self.sources = {}, set(), {}, {}

    def define(self, name, folder, test_program, sources=()):
        self.folder[name] = folder
        if test_program:
            self.test_program.add(name)
        self.links.setdefault(name, [])
        self.add_sources(name, folder, sources)

    def add_sources(self, name, folder, sources):
        for source in sources:
            if "$" in source and not source.startswith("${CMAKE_SOURCE_DIR}/"):
                continue
            if source.startswith("${CMAKE_SOURCE_DIR}/"):
                path = source[len("${CMAKE_SOURCE_DIR}/"):]
            else:
                path = os.path.normpath(os.path.join(folder, source)).replace(os.sep, "/")
            if path.endswith(SOURCE_EXTENSIONS):
                self.sources.setdefault(name, []).append(path)

    def read(self, folder, text):
        testing = []  # per open if(): True inside a BUILD_TESTING branch, None for other conditions
        rest_is_test = False
        for command, args in cmake_commands(text):
            if command == "if":
                testing.append(("BUILD_TESTING" in args) and ("NOT" not in args) if "BUILD_TESTING" in args else None)
            elif command in ("else", "elseif") and testing and testing[-1] is not None:
                testing[-1] = not testing[-1]
            elif command == "endif" and testing:
                testing.pop()
            elif command == "return" and False in testing:
                rest_is_test = True
            test_only = rest_is_test or True in testing
            if command in ("add_library", "add_executable") and args:
                self.define(args[0], folder, test_only, args[1:])
            elif command in TEST_PROGRAM_MAKERS:
                for name in keyword_values(args, "NAME"):
                    self.define(TEST_PROGRAM_MAKERS[command] + name, folder, True, keyword_values(args, "SOURCES"))
                    self.links[TEST_PROGRAM_MAKERS[command] + name] += keyword_values(args, "LIBS")
            elif command == "k470_add_skin_bundle":
                for name in keyword_values(args, "TARGET"):
                    self.define(name, folder, test_only)
            elif command == "target_link_libraries" and args:
                self.links.setdefault(args[0], []).extend(a for a in args[1:] if a not in CMAKE_KEYWORDS)
            elif command == "target_sources" and args:
                self.add_sources(args[0], folder, [a for a in args[1:] if a not in CMAKE_KEYWORDS])

    def is_test_support(self, name):
        if TEST_SUPPORT_LIBRARIES.match(name):
            return True
        return name in self.folder and (is_test_support(self.folder[name] + "/") or name in self.test_program)

    def is_qt(self, name):
        """A target of a qt/ folder: one with a source there, or defined there."""
        in_qt = lambda path: "qt" in path.split("/")
        sources = self.sources.get(name, [])
        if sources:
            return any(in_qt(os.path.dirname(path)) for path in sources)
        return name in self.folder and in_qt(self.folder[name])

    def is_product(self, name):
        folder = self.folder.get(name)
        return folder is not None and folder.split("/")[0] in PRODUCT_TOPS and not self.is_test_support(name)


def read_targets(root):
    targets = CMakeTargets()
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("build", ".")))
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
                relative = os.path.relpath(folder, root).replace(os.sep, "/")
                targets.read("" if relative == "." else relative, f.read())
    return targets


class Tree:
    """What the include checks need to know of the whole tree."""

    def __init__(self, root, paths, targets):
        self.files = set(paths)
        self.qt_widgets = qt_widgets_classes()
        # Units built into tests and into nothing else (a test bench beside the code it drives)
        # count as test support.
        built = {False: set(), True: set()}
        for name, sources in targets.sources.items():
            built[not targets.is_test_support(name)].update(unit_of(source) for source in sources)
        self.test_units = built[False] - built[True]

    def is_test_file(self, path):
        return is_test_code(path) or is_test_support(path) or unit_of(path) in self.test_units


def reached_links(targets, start, found, passes_through):
    """(link, way) of each link `found` accepts that `start` reaches, directly or through the links
    of the targets `passes_through` accepts; way is the chain of targets up to and with the link."""
    seen, todo = {start}, [(start, [])]
    while todo:
        name, way = todo.pop()
        for link in targets.links.get(name, []):
            if link in seen:
                continue
            seen.add(link)
            if found(link):
                yield link, way + [link]
            elif passes_through(link):
                todo.append((link, way + [link]))


def pending_or_fault(entry, pending, seen_pending):
    """True for a fault; a pending entry is noted as seen instead."""
    if entry in pending:
        seen_pending.add(entry)
        return False
    return True


def check_test_links(targets, problems, seen_pending):
    """No product target links test support, by itself or through a non-product target it links."""
    for product in sorted(filter(targets.is_product, targets.folder)):
        faults = [f"builds the test-support source {path}" for path in targets.sources.get(product, [])
                  if is_test_support(path)]
        for link, way in reached_links(targets, product, targets.is_test_support,
                                       lambda link: not targets.is_product(link)):
            if pending_or_fault((product, link), PENDING_TEST_LINKS, seen_pending):
                faults.append("links the test-support target " + " -> ".join(way))
        problems.extend(f"product target {product} ({targets.folder[product]}/): {fault}" for fault in faults)


def check_widget_links(targets, problems, seen_pending):
    """No Qt-free product target links Qt Widgets, by itself or through a Qt-free target it links."""
    for product in sorted(name for name in targets.folder if targets.is_product(name) and not targets.is_qt(name)):
        for link, way in reached_links(targets, product, WIDGETS_LIBRARIES.match,
                                       lambda link: link in targets.folder and not targets.is_qt(link)):
            if pending_or_fault((product, link), PENDING_WIDGET_LINKS, seen_pending):
                problems.append(f"product target {product} ({targets.folder[product]}/) has no qt/ source but "
                                f"links Qt Widgets: " + " -> ".join(way))


def check(root):
    problems, seen_pending, edges = [], set(), []
    paths, targets = list(source_files(root)), read_targets(root)
    tree = Tree(root, paths, targets)
    for path in paths:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        check_includes(path, text, tree, edges, problems, seen_pending)
        top = path.split("/")[0]
        if top not in SKIPPED_TOP and not is_test_code(path) and not is_table(path):
            check_lengths(path, text, problems, seen_pending)
    check_cycles(edges, problems, seen_pending)
    check_test_links(targets, problems, seen_pending)
    check_widget_links(targets, problems, seen_pending)
    pending = (PENDING_UP_INCLUDES | PENDING_CYCLES | PENDING_BOUNDARY_INCLUDES | PENDING_TEST_LINKS
               | PENDING_WIDGET_LINKS | PENDING_LENGTHS)
    stale = sorted(str(p) for p in pending - seen_pending)
    return problems, stale


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    problems, stale = check(root)
    for entry in stale:
        print(f"note: pending entry no longer found, drop it from the list: {entry}")
    for problem in problems:
        print(problem)
    print(f"structure check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

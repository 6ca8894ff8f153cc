#!/usr/bin/env python3
"""Checks the source tree's structure and fails (exit 1) on what breaks it:

- an #include from a folder into a folder above it inside twain_source/ or scanner_access/
  (the layer orders below; a folder's qt/ child sits in its folder's layer; tests/ are left out);
- an include of twain_source/ from panel/ or fax_sender/;
- a libjpeg or libtiff header included outside platform/codecs/;
- a function over 120 lines (a brace-matching scan) or a file over 800 lines, outside tests, tables,
  fuzz/ and bench/.

Usage: check_structure.py [ROOT]   (ROOT defaults to the source tree this script sits in)
"""
import os
import re
import sys

MAX_FUNCTION_LINES = 120
MAX_FILE_LINES = 800

# Top layer first. A folder may include its own layer and any layer after it, never one before it.
# "" is the folder's own root (the .ds module's entry). A folder missing from its list is an error,
# so a new folder has to be given its place.
LAYERS = {
    "twain_source": [
        [""], ["session"], ["testsupport"], ["protocol"], ["adjust"], ["ui"], ["views"],
        ["engine"], ["image"], ["res"],
    ],
    "scanner_access": [
        ["velkaro"], ["api"], ["scan"], ["calibration"], ["session"], ["model"], ["chip"],
        ["usb"], ["base"],
    ],
}

# Up-arrows that stand in files their owners are changing now; each is to be removed at its fix.
# An entry no longer found is reported so that it can be dropped.
PENDING_UP_INCLUDES: set = set()
# Long files and functions of the same kind, as "path" or "path:function".
PENDING_LENGTHS: set = set()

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


def is_table(path):
    # Files that are data: register, motor and model tables, string tables.
    return re.search(r"(Tables?|Strings)\.(cpp|h)$", path.split("/")[-1]) is not None


def layer_of(path):
    """(top, layer index, folder) of a file under a layered folder, or None."""
    parts = path.split("/")
    top = parts[0]
    if top not in LAYERS:
        return None
    folder = parts[1] if len(parts) > 2 else ""
    for index, group in enumerate(LAYERS[top]):
        if folder in group:
            return top, index, folder
    return top, None, folder


def check_includes(root, path, text, problems, seen_pending):
    here = layer_of(path)
    test_code = is_test_code(path)
    for quote, target in INCLUDE.findall(text):
        name = target.split("/")[-1]
        if CODEC_HEADER.match(name) and not path.startswith(CODEC_HOME + "/"):
            problems.append(f"{path}: includes the codec library header <{target}> outside {CODEC_HOME}/")
        if path.split("/")[0] in CLIENTS_OF_COMMON_ONLY and target.startswith("twain_source/"):
            problems.append(f"{path}: includes {target}; {path.split('/')[0]}/ may use common/ and platform/ only")
        if test_code or quote != '"':
            continue
        if here is None or not target.startswith(here[0] + "/"):
            continue
        there = layer_of(target)
        if here[1] is None:
            problems.append(f"{path}: folder {here[0]}/{here[2]}/ has no place in the layer order")
            continue
        if there[1] is None:
            problems.append(f"{path}: includes {target}, whose folder has no place in the layer order")
        elif there[1] < here[1]:
            if (path, target) in PENDING_UP_INCLUDES:
                seen_pending.add((path, target))
                continue
            problems.append(f"{path}: includes {target}, from {here[2] or 'the root'}/ up into {there[2] or 'the root'}/")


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


def check(root):
    problems, seen_pending = [], set()
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        check_includes(root, path, text, problems, seen_pending)
        top = path.split("/")[0]
        if top not in SKIPPED_TOP and not is_test_code(path) and not is_table(path):
            check_lengths(path, text, problems, seen_pending)
    stale = sorted(str(p) for p in (PENDING_UP_INCLUDES | PENDING_LENGTHS) - seen_pending)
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

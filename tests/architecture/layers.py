#!/usr/bin/env python3
"""Include lines of the program's folders against the way its libraries depend.

The folder -> library map is src/libraries.txt. An include line names a folder
by its first path part ("store/CDbHelper.h" is core/store), and so a library.
A library may include only the libraries below it (ALLOWED); nothing includes
app; core includes no widget header; the include graph between folders has no
circle. With the CMake source lists of the libraries, every source of a
library must lie in a folder the map gives to that library.

  layers.py check --src SRC [--map MAP] [--sources DIR]
  layers.py graph --src SRC [--map MAP]          prints the folder graph
  layers.py doc --src SRC --doc FILE [--write]    the graph in FILE is current
"""
import argparse
import pathlib
import re
import sys

# Which libraries each library may include (besides itself).
ALLOWED = {
    "core": set(),
    "toolkit": set(),
    "resources": set(),
    "rdpclient": {"core"},
    "common": {"core", "toolkit"},
    "rdp": {"common", "toolkit", "rdpclient", "core"},
    "ui": {"rdp", "common", "toolkit", "rdpclient", "resources", "core"},
    "app": {"ui", "rdp", "common", "toolkit", "rdpclient", "resources", "core"},
}
# Qt's widget and GUI modules, by module path or by class header.
WIDGET_HEADER = re.compile(
    r"<(QtWidgets|QtGui|QtSvg)/|<Q(Widget|Application|GuiApplication|Dialog|MainWindow|Menu|Label|"
    r"PushButton|LineEdit|ComboBox|TreeWidget|MessageBox|FileDialog|SystemTrayIcon|Screen|Window|"
    r"Painter|Image|Pixmap|Icon|Clipboard|Action)>")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
DOC_BEGIN = "<!-- folder graph: made by scripts/architecture-graph -->"
DOC_END = "<!-- end of folder graph -->"


def read_map(path):
    folders = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) != 2 or parts[1] not in ALLOWED:
            sys.exit(f"{path}:{number}: expected '<folder> <library>', library one of {sorted(ALLOWED)}")
        folders[parts[0]] = parts[1]
    return folders


def short_name(folder):
    return folder.rsplit("/", 1)[-1]


class Tree:
    def __init__(self, src, folders):
        self.src = src
        self.folders = folders
        self.by_short = {}
        for folder in folders:
            name = short_name(folder)
            if name in self.by_short:
                sys.exit(f"folders {self.by_short[name]} and {folder} share the include name '{name}'")
            self.by_short[name] = folder

    def folder_of(self, path):
        """The mapped folder holding path (relative to src), or None."""
        rel = path.relative_to(self.src).as_posix()
        best = None
        for folder in self.folders:
            if rel.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def sources(self):
        for path in sorted(self.src.rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                yield path

    def includes(self):
        """(source folder, source path, line, included folder or None, is system header)."""
        for path in self.sources():
            folder = self.folder_of(path)
            if folder is None:
                continue
            for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, name = match.groups()
                target = None
                if quote == '"':
                    target = self.by_short.get(name.split("/", 1)[0]) if "/" in name else folder
                yield folder, path, line.strip(), target, quote == "<"


def folder_graph(tree):
    edges = {folder: set() for folder in tree.folders}
    for folder, _, _, target, _ in tree.includes():
        if target and target != folder:
            edges[folder].add(target)
    return edges


def circles(edges):
    """The strongly connected parts of more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def check(tree, sources_dir):
    problems = []
    for folder, path, line, target, system in tree.includes():
        library = tree.folders[folder]
        rel = path.relative_to(tree.src).as_posix()
        if system:
            if library == "core" and WIDGET_HEADER.search(line):
                problems.append(f"{rel}: {line}: core includes no widget header")
            continue
        if target is None:
            continue
        target_library = tree.folders[target]
        if target_library == "app" and library != "app":
            problems.append(f"{rel}: {line}: nothing includes app")
        elif target_library != library and target_library not in ALLOWED[library]:
            problems.append(f"{rel}: {line}: {library} does not include {target_library}")
    for part in circles(folder_graph(tree)):
        problems.append("folders include each other in a circle: " + " ".join(part))
    for path in tree.sources():
        if tree.folder_of(path) is None:
            problems.append(f"{path.relative_to(tree.src).as_posix()}: in no folder of the map")
    if sources_dir:
        for listing in sorted(sources_dir.glob("*.sources")):
            library = listing.stem
            for entry in listing.read_text(encoding="utf-8").split("\n"):
                entry = entry.strip()
                if not entry or re.search(r"_autogen/|\.rcc/|/generated/|qrc_", entry):
                    continue
                path = pathlib.Path(entry)
                if not path.is_absolute() or not path.is_relative_to(tree.src):
                    continue
                folder = tree.folder_of(path)
                if folder is not None and tree.folders[folder] != library:
                    problems.append(f"{path.relative_to(tree.src).as_posix()}: built into {library}, "
                                    f"but its folder {folder} belongs to {tree.folders[folder]}")
    return problems


def graph_text(tree):
    lines = []
    edges = folder_graph(tree)
    width = max(len(short_name(f)) for f in edges)
    for folder in tree.folders:
        if edges[folder]:
            targets = " ".join(sorted(short_name(t) for t in edges[folder]))
            lines.append(f"{short_name(folder).ljust(width)} → {targets}")
    return "\n".join(lines)


def doc_block(tree):
    return f"{DOC_BEGIN}\n```\n{graph_text(tree)}\n```\n{DOC_END}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["check", "graph", "doc"])
    parser.add_argument("--src", type=pathlib.Path, required=True)
    parser.add_argument("--map", type=pathlib.Path)
    parser.add_argument("--sources", type=pathlib.Path)
    parser.add_argument("--doc", type=pathlib.Path)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    src = args.src.resolve()
    tree = Tree(src, read_map(args.map or src / "libraries.txt"))

    if args.mode == "graph":
        print(graph_text(tree))
        return 0
    if args.mode == "doc":
        text = args.doc.read_text(encoding="utf-8")
        pattern = re.compile(re.escape(DOC_BEGIN) + ".*?" + re.escape(DOC_END), re.S)
        if not pattern.search(text):
            print(f"{args.doc}: no folder graph between the markers {DOC_BEGIN} and {DOC_END}")
            return 1
        current = pattern.sub(lambda _: doc_block(tree), text)
        if current == text:
            print(f"{args.doc}: the folder graph is current")
            return 0
        if args.write:
            args.doc.write_text(current, encoding="utf-8")
            print(f"{args.doc}: folder graph written")
            return 0
        print(f"{args.doc}: the folder graph is out of date; run scripts/architecture-graph")
        return 1
    problems = check(tree, args.sources.resolve() if args.sources else None)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("layers: no include against the way the libraries depend, no circle between folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())

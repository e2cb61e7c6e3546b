"""The folder READMEs and the architecture notes against the tree, so the notes cannot drift from the code.

Every top folder, every folder of runtime/ and every folder of the layer table has a README.md that opens with its own path, says what it may
include (for a folder of the layer table, exactly the table's row), what it owns and may call (for a folder of the
layer table, only what its row allows), and names its entry points and its stand-ins.
Every path and name in backticks, there and in docs/ARCHITECTURE.md, must exist: a path as a file or folder
of the tree (read from the README's folder, the root or runtime/), a name as a word of the tree's code. A
stand-in file says so at its top, and its folder's README lists exactly those files."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layers"))
from test_layers import read_table  # noqa: E402

ROOT = os.path.abspath(os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
OVERVIEW = "docs/ARCHITECTURE.md"
TICKED = re.compile(r"`([^`\n]+)`")
PATH_ENDINGS = (".cpp", ".h", ".c", ".S", ".inc", ".py", ".cmake", ".ld", ".sh", ".txt", ".toml", ".png",
                ".supp", ".md", ".json", ".in", ".ini")
CODE_ENDINGS = (".cpp", ".h", ".c", ".S", ".inc", ".py", ".sh", ".cmake", ".ld", ".txt", ".supp", ".toml")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# A stand-in says so in a comment among its first lines.
STAND_IN = re.compile(r"^\s*(//|#|;|\*)\s*Stand-in\b")
STAND_IN_LINES = 10


def tree_files(root):
    """Every file of the tree that git would keep (tracked or new), as paths from the root."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, text=True, check=True).stdout
        return sorted(p for p in out.splitlines() if os.path.isfile(os.path.join(root, p)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for base, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            found += [os.path.relpath(os.path.join(base, f), root) for f in files]
        return sorted(found)


def layer_table(root):
    """{folder: (layer, [entries])} from the overview's layer table, read as the layer check's test reads it."""
    return {folder: (layer, [e.rstrip("/") for e in entries])
            for folder, (layer, entries) in read_table(root).items()}


def split_list(text):
    return [e.strip().strip("`").rstrip("/") for e in text.split(",") if e.strip()]


def wildcard(text):
    """A regular expression for a name or path with `<placeholder>` and `*` parts."""
    parts = re.split(r"(<[^>]*>|\*)", text)
    return "".join("[^/\\s]+" if p.startswith("<") or p == "*" else re.escape(p) for p in parts)


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.file_set = set(self.files)
        self.folders = {os.path.dirname(p) for p in self.files}
        for folder in list(self.folders):
            while folder:
                folder = os.path.dirname(folder)
                self.folders.add(folder)
        texts = []
        for p in self.files:
            if p.endswith(CODE_ENDINGS) or os.path.basename(p) == "CMakeLists.txt":
                with open(os.path.join(root, p), errors="replace") as f:
                    texts.append(f.read())
        self.code = "\n".join(texts)
        self.words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", self.code))

    def path_exists(self, folder, path):
        bare = path.rstrip("/")
        pattern = re.compile(wildcard(bare) + r"$") if ("<" in bare or "*" in bare) else None
        for base in (folder, "", "runtime"):
            full = os.path.normpath(os.path.join(base, bare)) if base else os.path.normpath(bare)
            if pattern is None:
                if full in self.file_set or full in self.folders:
                    return True
                continue
            prefix = re.compile(re.escape(base + "/" if base else "") + pattern.pattern)
            if any(prefix.match(p) for p in self.files) or any(prefix.match(p) for p in self.folders):
                return True
        return False

    def name_exists(self, name):
        if IDENTIFIER.match(name):
            return name in self.words
        if "<" in name or "*" in name:
            return re.search(wildcard(name), self.code) is not None
        return name in self.code


def is_path(token):
    return "/" in token or token.endswith(PATH_ENDINGS)


def ticked(text):
    """The spans in backticks outside fenced blocks."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return TICKED.findall(text)


def required_readmes(tree):
    tops = {p.split("/")[0] for p in tree.files if "/" in p and not p.startswith(".")}
    runtime = {os.path.join("runtime", p.split("/")[1]) for p in tree.files
               if p.startswith("runtime/") and p.count("/") >= 2}
    return sorted(tops | runtime)


def stand_ins(tree, folder, readme_folders):
    """Files under `folder` that say at their top that they are stand-ins, except those under a deeper
    folder that has a README of its own."""
    found = set()
    for p in tree.files:
        if not p.startswith(folder + "/") or not p.endswith(CODE_ENDINGS):
            continue
        owner = max((f for f in readme_folders if p.startswith(f + "/")), key=len)
        if owner != folder:
            continue
        with open(os.path.join(tree.root, p), errors="replace") as f:
            head = [next(f, "") for _ in range(STAND_IN_LINES)]
        if any(STAND_IN.match(line) for line in head):
            found.add(os.path.relpath(p, folder))
    return found


def field(text, name):
    """The text of the paragraph that starts with `name:` (up to the next blank line)."""
    m = re.search(r"^" + re.escape(name) + r":(.*?)(?:\n\s*\n|\Z)", text, flags=re.M | re.S)
    return None if m is None else " ".join(m.group(1).split())


def owns_and_calls(text):
    """What the paragraph that starts with "Owns:" says the folder owns, and what follows its "May call:"; None for
    a part that is missing or empty."""
    owns = field(text, "Owns")
    if owns is None or "May call:" not in owns:
        return owns or None, None
    owned, calls = owns.split("May call:", 1)
    return owned.strip() or None, calls.strip() or None


def table_folder_of(rows, path):
    """The folder of the layer table that holds `path` (from the root or runtime/), or None."""
    for candidate in (path.rstrip("/"), os.path.join("runtime", path.rstrip("/"))):
        holders = [f for f in rows if candidate == f or candidate.startswith(f + "/")]
        if holders:
            return max(holders, key=len), candidate
    return None, None


def refused_calls(rows, folder, calls):
    """The paths in backticks of a folder's "May call:" that its row of the layer table does not allow: a folder or
    header of another row that is neither named by the row nor of a layer the row names."""
    _, entries = rows[folder]
    refused = []
    for token in TICKED.findall(calls):
        if not is_path(token):
            continue
        target_folder, target = table_folder_of(rows, token)
        if target_folder is None or target_folder == folder:
            continue
        if target_folder in entries or rows[target_folder][0] in entries or target in entries:
            continue
        refused.append(token)
    return refused


class ReadmeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = Tree(ROOT)
        cls.rows = layer_table(ROOT)
        cls.readmes = sorted(os.path.dirname(p) for p in cls.tree.files
                             if os.path.basename(p) == "README.md" and "/" in p)
        # Every folder of the layer table too, such as the front end's rooms.
        cls.required = sorted(set(required_readmes(cls.tree)) | set(cls.rows))

    def read(self, path):
        with open(os.path.join(ROOT, path)) as f:
            return f.read()

    def test_every_top_and_runtime_folder_has_a_readme(self):
        missing = [f for f in self.required if f not in self.readmes]
        self.assertEqual(missing, [], "folders without a README.md")

    def test_every_ticked_path_and_name_exists(self):
        faults = []
        sources = [(os.path.join(f, "README.md"), f) for f in self.readmes] + [(OVERVIEW, "")]
        for source, base in sources:
            for token in ticked(self.read(source)):
                token = token.strip()
                ok = self.tree.path_exists(base, token) if is_path(token) else self.tree.name_exists(token)
                if not ok:
                    faults.append(f"{source}: `{token}`")
        self.assertEqual(faults, [], "paths or names in backticks that the tree does not have")

    def test_readme_opens_with_its_folder_and_says_what_it_holds(self):
        faults = []
        for folder in self.readmes:
            if folder not in self.required:
                continue
            text = self.read(os.path.join(folder, "README.md"))
            if text.splitlines()[0] != f"# {folder}/":
                faults.append(f"{folder}: first line should be '# {folder}/'")
            for name in ("May include", "Entry points", "Stand-ins"):
                if field(text, name) is None:
                    faults.append(f"{folder}: no '{name}:' paragraph")
            owned, calls = owns_and_calls(text)
            if owned is None or calls is None:
                faults.append(f"{folder}: no 'Owns: ... May call: ...' paragraph")
        self.assertEqual(faults, [])

    def test_may_call_names_only_what_the_row_allows(self):
        faults = []
        for folder in self.rows:
            if folder not in self.readmes:
                continue
            _, calls = owns_and_calls(self.read(os.path.join(folder, "README.md")))
            for token in refused_calls(self.rows, folder, calls or ""):
                faults.append(f"{folder}: 'May call:' names `{token}`, which its row of the layer table does not allow")
        self.assertEqual(faults, [])

    def test_may_include_and_layer_agree_with_the_layer_table(self):
        faults = []
        for folder, (layer, entries) in self.rows.items():
            if folder not in self.readmes:
                continue
            text = self.read(os.path.join(folder, "README.md"))
            said = field(text, "May include") or ""
            listed = [] if said.rstrip(".") == "nothing" else split_list(said.rstrip("."))
            if listed != [e.rstrip("/") for e in entries]:
                faults.append(f"{folder}: 'May include: {said}' but the table says {entries or 'nothing'}")
            if (field(text, "Layer") or "").rstrip(".") != layer:
                faults.append(f"{folder}: 'Layer: {field(text, 'Layer')}' but the table says {layer}")
        self.assertEqual(faults, [])

    def test_stand_ins_listed_are_the_files_that_say_so(self):
        faults = []
        for folder in self.readmes:
            if folder not in self.required:
                continue
            said = field(self.read(os.path.join(folder, "README.md")), "Stand-ins") or ""
            listed = {t for t in TICKED.findall(said) if is_path(t)}
            marked = stand_ins(self.tree, folder, self.readmes)
            if listed != marked:
                faults.append(f"{folder}: README lists {sorted(listed)}, files marked {sorted(marked)}")
        self.assertEqual(faults, [], "a README's stand-ins differ from the files marked as stand-ins")


class CheckerTest(unittest.TestCase):
    """The checker itself on a small tree: a drifted path, name or stand-in list is caught."""

    def test_checks_catch_drift(self):
        import tempfile
        with tempfile.TemporaryDirectory(prefix="readme-test-") as root:
            os.makedirs(os.path.join(root, "runtime", "core"))
            with open(os.path.join(root, "runtime", "core", "a.cpp"), "w") as f:
                f.write("// Stand-in until b lands.\nint real_name(int);\n")
            with open(os.path.join(root, "runtime", "core", "b.cpp"), "w") as f:
                f.write("int other(int);\n")
            tree = Tree(root)
            self.assertTrue(tree.path_exists("runtime/core", "a.cpp"))
            self.assertTrue(tree.path_exists("", "core/b.cpp"))
            self.assertTrue(tree.path_exists("", "runtime/core/*.cpp"))
            self.assertFalse(tree.path_exists("runtime/core", "c.cpp"))
            self.assertTrue(tree.name_exists("real_name"))
            self.assertFalse(tree.name_exists("real"))
            self.assertTrue(tree.name_exists("real_<x>"))
            self.assertEqual(stand_ins(tree, "runtime/core", ["runtime/core"]), {"a.cpp"})
            self.assertEqual(field("Stand-ins: `a.cpp`,\n`b.cpp`.\n\nNext", "Stand-ins"), "`a.cpp`, `b.cpp`.")

    def test_owns_and_may_call_are_read_and_checked_against_the_row(self):
        self.assertEqual(owns_and_calls("Owns: the drive. May\ncall: the disc (`runtime/disc/`).\n\nNext"),
                         ("the drive.", "the disc (`runtime/disc/`)."))
        self.assertEqual(owns_and_calls("Owns: the drive.\n\nMay call: the disc.\n"), ("the drive.", None))
        self.assertEqual(owns_and_calls("May call: the disc.\n"), (None, None))
        rows = {"runtime/core": ("console", ["contract", "platform"]),
                "runtime/disc": ("console", ["contract", "platform", "runtime/core"]),
                "runtime/cdrom": ("console", ["contract", "platform", "console"]),
                "runtime/debug": ("service", ["contract", "platform", "runtime/cdrom/cdrom.h"]),
                "runtime/platform": ("platform", ["contract"])}
        cases = [
            ("runtime/disc", "the state (`runtime/core/`) and its own `disc/iso.h`", []),
            ("runtime/cdrom", "the disc (`disc/mounted_disc.h`), by layer", []),
            ("runtime/debug", "the drive's header (`runtime/cdrom/cdrom.h`) and `docs/ARCHITECTURE.md`", []),
            ("runtime/core", "the disc above it (`runtime/disc/`) and `platform/clock.h`",
             ["runtime/disc/"]),
            ("runtime/debug", "the drive's folder (`runtime/cdrom/`) and the state (`core/bus.h`)",
             ["runtime/cdrom/", "core/bus.h"]),
        ]
        for folder, calls, refused in cases:
            with self.subTest(folder=folder, calls=calls):
                self.assertEqual(refused_calls(rows, folder, calls), refused)


if __name__ == "__main__":
    unittest.main()

"""The link check: libraries call downward, as they include.

Every built static library of the program is read with nm: the symbols it defines and the ones it leaves
undefined. A library maps to the rows of the layer table (docs/ARCHITECTURE.md) of the folders it builds from
(a folder of rooms builds one library from several rows). A symbol a library leaves undefined and that only
other libraries define is a call (or a read) of those libraries, and:

- it must be one the library's rows allow: a library of a layer the rows name, of a folder they name, or a
  symbol declared in a single header they name. An upward call is the named exception of a row, with its
  reason in the table;
- no service calls another, whatever its rows name: a service's row may name another's header for its
  records, and what one service asks of another goes through a table start-up fills;
- below the PC side no library takes a symbol of the windowing stack (SDL2, OpenGL and EGL, Dear ImGui),
  which no library of the program defines: the console and the services link without a window;
- the calls form no cycle, within a layer or across layers, so that the libraries link once, top down,
  except the pairs listed in known_link_pairs.txt, each with its reason. Only the console's libraries may
  have listed pairs; a listed pair that no longer occurs, or that no longer closes a cycle, must leave the
  list, so the list can only shrink.

Run on its own: python3 link_check.py <manifest> [known pairs file] [source root]. The manifest has one line
a library: its name, its archive and the folder it builds from, separated by tabs (the build writes it). A
library built from several folders (the GPU's, with the widescreen machinery's) lists them all in the third
field, separated by ':', its own first; its rows are those of every folder.
Exit 0 when clean, 1 with every fault printed.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_layers import read_table  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAIRS = os.path.join(HERE, "known_link_pairs.txt")
# The layers whose libraries may call each other both ways through a listed pair.
PAIR_LAYERS = ("console",)
# The layer whose libraries call none of each other.
SERVICE_LAYER = "service"
# The layers whose libraries may link the windowing stack, and its symbols: SDL2's, OpenGL's and EGL's entry
# points and Dear ImGui's namespace.
WINDOWING_LAYERS = ("pc side", "program")
WINDOWING = re.compile(r"^(SDL_|gl[A-Z]|glX[A-Z]|egl[A-Z]|_ZN5ImGui)")
# Symbol kinds nm gives an undefined symbol, and a weak definition.
UNDEFINED = {"U"}
WEAK = {"W", "V", "w", "v"}


def short(library):
    return library[3:] if library.startswith("kv_") else library


def read_manifest(path, root):
    """[(library, archive, folders)] from the build's manifest, folders relative to the root, its own first."""
    libraries = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, archive, field = line.split("\t")
                folders = []
                for folder in field.split(":"):
                    if os.path.isabs(folder):
                        folder = os.path.relpath(folder, root)
                    folders.append(folder.rstrip("/"))
                libraries.append((short(name), archive, folders))
    return libraries


def read_pairs(path):
    """{(caller, callee): reason} from the known pairs file ("core -> devices: reason"; # starts a comment)."""
    pairs = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.match(r"^([\w]+)\s*->\s*([\w]+)\s*:\s*(\S.*)$", line)
            if not m:
                raise ValueError("%s:%d: not a pair (caller -> callee: reason): %s" % (path, number, line))
            pairs[(m.group(1), m.group(2))] = m.group(3)
    return pairs


# What nm found in each archive read so far, by the file's identity: a caller that checks several manifests
# of mostly the same archives (the link test's planted copies) reads each archive once.
_symbols_read = {}


def archive_symbols(archive):
    """(strong definitions, weak definitions, undefined) of one archive, as mangled names."""
    st = os.stat(archive)
    key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
    if key not in _symbols_read:
        _symbols_read[key] = read_archive_symbols(archive)
    return tuple(set(names) for names in _symbols_read[key])


def read_archive_symbols(archive):
    out = subprocess.run(["nm", "-g", "-P", archive], capture_output=True, text=True, check=True).stdout
    strong, weak, undefined = set(), set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind in UNDEFINED:
            undefined.add(name)
        elif kind in WEAK:
            weak.add(name)
        else:
            strong.add(name)
    return strong, weak, undefined - strong - weak


_demangled = {}


def demangle(names):
    new = sorted(set(names) - _demangled.keys())
    if new:
        out = subprocess.run(["c++filt"], input="\n".join(new), capture_output=True, text=True, check=True).stdout
        _demangled.update(zip(new, out.splitlines()))
    return {name: _demangled[name] for name in names}


def base_name(demangled):
    """The plain name a header declares: `KivrelV4::foo(int)` -> foo, `g_text[abi:cxx11]` -> g_text."""
    text = re.sub(r"\[abi:[^\]]*\]", "", demangled)
    depth, cut = 0, len(text)
    for i, c in enumerate(text):
        if c == "(" and depth == 0:
            cut = i
            break
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
    text = text[:cut]
    return re.split(r"::", text)[-1].strip()


class Rows:
    """The layer table's rows, by library."""

    def __init__(self, root, libraries):
        self.root = root
        table = read_table(root)
        self.layer_of_folder = {folder: layer for folder, (layer, _) in table.items()}
        self.rows = {}
        for name, _, folders in libraries:
            mine = {}
            for folder in folders:
                found = {f: row for f, row in table.items() if f == folder or f.startswith(folder + "/")}
                if not found:
                    raise ValueError("the layer table has no row for %s/, a folder of kv_%s" % (folder, name))
                mine.update(found)
            folder = folders[0]
            layers = {layer for layer, _ in mine.values()}
            if len(layers) != 1:
                raise ValueError("the rows of kv_%s's folders name several layers: %s" % (name, sorted(layers)))
            self.rows[name] = (folder, layers.pop(), sorted(mine),
                               sorted({e.rstrip("/") for _, entries in mine.values() for e in entries}))
        self.headers = {}

    def layer(self, library):
        return self.rows[library][1]

    def folders(self, library):
        return self.rows[library][2]

    def header_text(self, path):
        if path not in self.headers:
            with open(os.path.join(self.root, path), errors="replace") as f:
                self.headers[path] = f.read()
        return self.headers[path]

    def allows(self, caller, callee, plain_name):
        """Whether caller's rows allow its use of `plain_name` in callee."""
        _, _, _, entries = self.rows[caller]
        if self.layer(callee) in entries:
            return True
        for folder in self.folders(callee):
            if folder in entries:
                return True
        for entry in entries:
            if entry.endswith(".h") and os.path.dirname(entry) in self.folders(callee):
                if re.search(r"\b%s\b" % re.escape(plain_name), self.header_text(entry)):
                    return True
        return False


def cycles(nodes, edges):
    """The strongly connected parts of more than one node (Tarjan), each a sorted list."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def reaches(edges, start, goal):
    seen, todo = {start}, [start]
    while todo:
        v = todo.pop()
        if v == goal:
            return True
        for w in edges.get(v, ()):
            if w not in seen:
                seen.add(w)
                todo.append(w)
    return False


def check(manifest, pairs_path=PAIRS, root=None):
    """The faults of the libraries of `manifest`, as lines; empty when clean."""
    root = os.path.realpath(root or os.environ.get("KV_SOURCE_DIR", os.path.join(HERE, "..", "..")))
    libraries = read_manifest(manifest, os.path.realpath(root))
    rows = Rows(root, libraries)
    pairs = read_pairs(pairs_path)
    strong, weak, undefined = {}, {}, {}
    for name, archive, _ in libraries:
        strong[name], weak[name], undefined[name] = archive_symbols(archive)
    definers = {}
    for name in strong:
        for symbol in strong[name]:
            definers.setdefault(symbol, set()).add(name)
    for name in weak:
        for symbol in weak[name]:
            if symbol not in definers or not any(symbol in strong[d] for d in definers[symbol]):
                definers.setdefault(symbol, set()).add(name)

    # Calls: caller -> callee -> symbols that resolve in callee alone.
    calls = {}
    for caller, names in undefined.items():
        for symbol in names:
            where = definers.get(symbol, set()) - {caller}
            if len(where) == 1:
                calls.setdefault(caller, {}).setdefault(where.pop(), set()).add(symbol)
    plain = demangle({s for callees in calls.values() for symbols in callees.values() for s in symbols})

    faults = []
    for caller in sorted(calls):
        for callee in sorted(calls[caller]):
            if rows.layer(caller) == SERVICE_LAYER and rows.layer(callee) == SERVICE_LAYER:
                for symbol in sorted(plain[s] for s in calls[caller][callee]):
                    faults.append("kv_%s (service, %s/) uses %s of kv_%s (service, %s/): no service calls another; "
                                  "go through a table start-up fills" % (caller, rows.rows[caller][0], symbol, callee,
                                                                        rows.rows[callee][0]))
                continue
            refused = sorted(plain[s] for s in calls[caller][callee] if not rows.allows(caller, callee, base_name(plain[s])))
            for symbol in refused:
                faults.append("kv_%s (%s, %s/) uses %s of kv_%s (%s, %s/), which its row does not allow"
                              % (caller, rows.layer(caller), rows.rows[caller][0], symbol, callee,
                                 rows.layer(callee), rows.rows[callee][0]))

    for name in sorted(undefined):
        if rows.layer(name) in WINDOWING_LAYERS:
            continue
        window = sorted(s for s in undefined[name] if WINDOWING.match(s) and s not in definers)
        for symbol in sorted(demangle(window).values()):
            faults.append("kv_%s (%s, %s/) takes %s of the windowing stack, which only the PC side and the programs "
                          "link" % (name, rows.layer(name), rows.rows[name][0], symbol))

    for (caller, callee), reason in sorted(pairs.items()):
        if caller not in rows.rows or callee not in rows.rows:
            faults.append("known pair %s -> %s: no library of that name is built" % (caller, callee))
            continue
        for name in (caller, callee):
            if rows.layer(name) not in PAIR_LAYERS:
                faults.append("known pair %s -> %s: kv_%s is of the %s layer, which has no known pairs; break the "
                              "tie" % (caller, callee, name, rows.layer(name)))
        if callee not in calls.get(caller, {}):
            faults.append("known pair %s -> %s no longer occurs: take it off %s"
                          % (caller, callee, os.path.basename(pairs_path)))

    # Cycles over every library, within a layer or across layers, the listed pairs left out.
    edges = {caller: set(callees) for caller, callees in calls.items()}
    kept = {c: {d for d in ds if (c, d) not in pairs} for c, ds in edges.items()}
    for part in cycles(rows.rows, kept):
        ties = ["%s -> %s" % (c, d) for c in part for d in sorted(kept.get(c, ())) if d in part]
        layers = sorted({rows.layer(name) for name in part})
        faults.append("the %s libraries %s call each other in a cycle (%s): break it, or for the console list "
                      "a pair with its reason in %s" % (" and ".join(layers), ", ".join(part), ", ".join(ties),
                                                        os.path.basename(pairs_path)))
    for (caller, callee) in sorted(pairs):
        if callee in edges.get(caller, ()) and not reaches(edges, callee, caller):
            faults.append("known pair %s -> %s no longer closes a cycle: take it off %s"
                          % (caller, callee, os.path.basename(pairs_path)))
    return faults


def main(argv):
    if len(argv) < 2:
        print("usage: link_check.py <manifest> [known pairs file] [source root]", file=sys.stderr)
        return 2
    faults = check(argv[1], *(argv[2:3] or [PAIRS]), *(argv[3:4] or []))
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

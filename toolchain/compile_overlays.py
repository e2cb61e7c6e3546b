#!/usr/bin/env python3
"""Compiles the overlays of a capture file into overlay modules in the cache, while the game runs.

    compile_overlays.py --game ID --config HEX [--toolchain DIR] [--gcc PATH]

The runtime starts it with its environment: PSX_OVERLAY_CAPTURES (the capture file, schema "kivrel
overlay capture v3"), PSX_OVERLAY_CACHE_DIR (the cache root), PSX_OVERLAY_ARCH_ABI and TMPDIR. For each
record of the capture the generator's overlay form compiles the bytes at their load address, this build's
C++ compiler (compiler.txt) builds the module, and the module and its range manifest go into the game's
cache folder "<root>/<game>/gcc/<abi>/cg18_<hash>_gc<config>_f0" under temporary names, then are renamed
into place. Before building, "PSX_SHARD_PENDING n=%u of=%u" says how many of the capture's modules the
cache lacks; each new module is announced with "PSX_SHARD_PUBLISHED <path>", and the runtime then records
its SHA-256 and its manifest's beside them; the last line is "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u".
A module is skipped only when its publication finished: it and its manifest match their records. One
that a killed publication left without them counts as not built and is built again over it. Usage
faults exit with 2, a run with a failed record with 1. Only the standard library is used."""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib

from bios_module_build import EXIT_FAILED, EXIT_USAGE, BuildError, parse_options, say, toolchain_compiler

SCHEMA = "kivrel overlay capture v3"
MAX_CAPTURE_BYTES = 64 << 20


def codegen_hash(toolchain):
    path = os.path.join(toolchain, "include", "overlay_codegen_hash.h")
    try:
        with open(path) as f:
            text = f.read(1023)
    except OSError as e:
        raise BuildError("cannot read %s: %s" % (path, e))
    found = re.search(r"PSX_OVERLAY_CODEGEN_HASH\s+(0[xX][0-9a-fA-F]+|[0-9]+)", text)
    if not found:
        raise BuildError("%s names no PSX_OVERLAY_CODEGEN_HASH" % path)
    return int(found.group(1), 0)


def read_captures(path):
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_CAPTURE_BYTES + 1)
    except OSError as e:
        raise BuildError("cannot read the capture file: %s" % e)
    if len(data) > MAX_CAPTURE_BYTES:
        raise BuildError("the capture file is larger than %d bytes" % MAX_CAPTURE_BYTES)
    try:
        records = json.loads(data)
    except ValueError as e:
        raise BuildError("the capture file is not JSON: %s" % e)
    if not isinstance(records, list):
        raise BuildError("the capture file is not a list of records")
    return records


PHYSICAL = 0x1FFFFFFF
# The segments code runs in besides KSEG0, as the capture names them, and their cache sub-folders.
OTHER_SEGMENTS = (("kuseg", 0x00000000, "seg-kuseg"), ("kseg1", 0xA0000000, "seg-kseg1"))


def record_parts(record):
    """Each module one record makes: (sub-folder, load address, bytes, entries); None for a record of
    another schema. The loader looks a function up by the address the code ran at, so code entered
    through KUSEG or KSEG1 gets a module of that segment, in that segment's folder; KSEG0 gets one
    unless the capture names entries in the other segments alone."""
    if not isinstance(record, dict) or record.get("schema") != SCHEMA:
        return None
    address = record.get("load_addr")
    if isinstance(address, str):
        address = int(address, 0)
    data = base64.b64decode(record.get("bytes_b64", ""), validate=True)
    if not isinstance(address, int) or not data or len(data) % 4:
        raise BuildError("a record without a load address or whole words")
    named = record.get("dispatch_entry_pcs", []) + record.get("function_entry_pcs", []) + record.get("seeds", [])
    entries = [int(pc, 16) for pc in named if isinstance(pc, str)]
    # Code that was run but never entered through the dispatcher (called from native code) names no entry:
    # an overlay block is entered at its start, so the run's first word is taken for one.
    if not entries and record.get("executed_pcs"):
        entries = [address]
    segments = record.get("dispatch_entry_segments")
    segments = segments if isinstance(segments, dict) else {}
    modules = []
    for key, base, folder in OTHER_SEGMENTS:
        named = {int(pc, 16) & PHYSICAL | base for pc in segments.get(key) or [] if isinstance(pc, str)}
        if named:
            modules.append((folder, address & PHYSICAL | base, data, sorted(named)))
    if not modules or segments.get("kseg0") or record.get("function_entry_pcs"):
        modules.insert(0, ("", address, data, sorted(set(entries))))
    return modules


def module_name(address, data):
    return "%08X_%08X" % (address, zlib.crc32(data) & 0xFFFFFFFF)


def matches_record(path):
    """True when the file at `path` hashes to the SHA-256 the runtime recorded beside it at publication."""
    try:
        with open(path + ".sha256") as f:
            recorded = f.read(256).strip().lower()
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 16), b""):
                digest.update(block)
    except OSError:
        return False
    return recorded == digest.hexdigest()


def published(folder, name):
    """The module's publication finished: the module and its manifest are there with their records."""
    return all(matches_record(os.path.join(folder, name + ext)) for ext in (".so", ".ranges"))


def compile_record(toolchain, compiler, folder, address, data, entries, work):
    name = module_name(address, data)
    module = os.path.join(folder, name + ".so")
    image = os.path.join(work, name + ".bin")
    with open(image, "wb") as f:
        f.write(data)
    entry_file = os.path.join(work, name + ".entries")
    with open(entry_file, "w") as f:
        f.writelines("function 0x%08X\n" % pc for pc in entries)
    gen = os.path.join(work, name)
    tool = os.path.join(toolchain, "kivrel", "kivrel_cli.py")
    result = subprocess.run([sys.executable, tool, "compile", "--image", image, "--format", "flat", "--base",
                             "0x%08X" % address, "--entries", entry_file, "--form", "overlay", "--out", gen,
                             "--name", "ovl_" + name, "--quiet"], stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise BuildError("the code generator failed on %s (exit %d)" % (name, result.returncode))
    sources = sorted(os.path.join(gen, n) for n in os.listdir(gen) if n.endswith(".cpp"))
    built = os.path.join(work, name + ".so")
    command = [compiler, "-std=c++20", "-O1", "-fPIC", "-shared", "-fvisibility=hidden", "-Wl,-Bsymbolic", "-w",
               "-I", gen, "-I", os.path.join(toolchain, "include"), "-o", built] + sources
    result = subprocess.run(command, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise BuildError("the compiler failed on %s (exit %d)" % (name, result.returncode))
    # Under temporary names in the cache folder first, so that the renames never cross a file system and a
    # reader sees the manifest and the module whole or not at all.
    placed = []
    for source, target in ((os.path.join(gen, "ovl_" + name + ".ranges"), os.path.join(folder, name + ".ranges")),
                           (built, module)):
        handle, temporary = tempfile.mkstemp(prefix=".publish_", dir=folder)
        with os.fdopen(handle, "wb") as out, open(source, "rb") as f:
            out.write(f.read())
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o600)
        placed.append((temporary, target))
    for temporary, target in placed:
        os.replace(temporary, target)
    return module


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    options = parse_options(argv, {"--game", "--config", "--toolchain", "--gcc"}, ("game", "config"))
    if not re.fullmatch(r"[A-Za-z0-9_.-]{1,63}", options["game"]) or options["game"] in (".", ".."):
        raise BuildError("--game %r is not a game id" % options["game"], EXIT_USAGE)
    try:
        config = int(options["config"], 16)
    except ValueError:
        raise BuildError("--config %r is not a hexadecimal number" % options["config"], EXIT_USAGE)
    toolchain = options.get("toolchain", here)
    compiler = toolchain_compiler(toolchain, options.get("gcc"))
    captures, root = os.environ.get("PSX_OVERLAY_CAPTURES"), os.environ.get("PSX_OVERLAY_CACHE_DIR")
    if not captures or not root:
        raise BuildError("PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR must be set", EXIT_USAGE)
    abi = os.environ.get("PSX_OVERLAY_ARCH_ABI", "linux-x64")
    folder = os.path.join(root, options["game"], "gcc", abi,
                          "cg18_%08x_gc%08x_f0" % (codegen_hash(toolchain), config & 0xFFFFFFFF))
    os.makedirs(folder, mode=0o700, exist_ok=True)

    ok = failed = skipped = 0
    records = read_captures(captures)
    work_list = []
    for record in records:
        try:
            modules = record_parts(record)
        except (BuildError, ValueError) as e:
            say("error: %s" % e)
            failed += 1
            continue
        if modules is None:
            skipped += 1
            continue
        for sub, address, data, entries in modules:
            target = os.path.join(folder, sub) if sub else folder
            if published(target, module_name(address, data)):
                skipped += 1
            else:
                work_list.append((target, address, data, entries))
    say("PSX_SHARD_PENDING n=%u of=%u" % (len(work_list), len(work_list) + skipped))
    with tempfile.TemporaryDirectory(prefix="compile_overlays_") as work:
        for target, address, data, entries in work_list:
            try:
                os.makedirs(target, mode=0o700, exist_ok=True)
                module = compile_record(toolchain, compiler, target, address, data, entries, work)
            except (BuildError, ValueError, OSError) as e:
                say("error: %s" % e)
                failed += 1
                continue
            ok += 1
            say("PSX_SHARD_PUBLISHED %s" % module)
    say("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" % (ok, failed, skipped))
    return EXIT_FAILED if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BuildError as e:
        say("error: %s" % e)
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        sys.exit(e.code)

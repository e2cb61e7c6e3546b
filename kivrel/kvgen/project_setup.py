"""The set-up commands a user's project tree runs: generate (a user's own disc checked, its boot program
taken into the project's generated/ folder), ensure-toolchain (can the build run at all) and rebuild (the
program configured and built with that boot program as the game text).

Nothing named by the disc or the command line is pasted into a shell: every child starts from an argv
list. A name the disc gives is used as a file name in generated/ only when it is a plain file name, so no
disc can make the generator write outside that folder."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import threading
import tomllib

from . import disc as discs
from . import writer
from .errors import KivrelError
from .image import parse_exe

# The game text's window: the compiled boot program must cover it.
WINDOW_START, WINDOW_END = 0x801C83D8, 0x801E0668
GENERATED = "generated"
MARKER_SUFFIX = "_dispatch.c"
_PLAIN_NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}\Z")
_MARKER = re.compile(r"\A/\* kivrel generate: (\S+), (\d+) bytes, SHA-256 ([0-9a-f]{64}) \*/\n\Z")
PGO_SECONDS = 120
CHILD_SECONDS = 6 * 3600


def plain_name(name):
    return bool(_PLAIN_NAME.match(name)) and name not in (".", "..") and ".." not in name


def _serial_key(text):
    return re.sub(r"[^A-Z0-9]", "", text.upper())


def read_config(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except OSError as e:
        raise KivrelError("cannot open the configuration %s: %s" % (path, e.strerror or e))
    except tomllib.TOMLDecodeError as e:
        raise KivrelError("the configuration %s is no valid TOML: %s" % (path, e))


def marker_text(name, data):
    return "/* kivrel generate: %s, %d bytes, SHA-256 %s */\n" % (name, len(data), hashlib.sha256(data).hexdigest())


# --- generate ---------------------------------------------------------------------------------------

def check_boot_program(disc_path, config, on_read=None):
    """(name, bytes) of the disc's boot executable, after every check; a DiscFault names what failed."""
    d = discs.open_disc(disc_path)
    try:
        text, path = discs.boot_line(d)
        data = discs.read_file(d, path)
    finally:
        d.close()
    if on_read is not None:
        on_read()
    if data is None:
        raise discs.DiscFault("SYSTEM.CNF names %s, which is not on the disc" % text)
    name = re.split(r"[\\/]", path)[-1].split(";")[0]
    if not plain_name(name):
        raise discs.DiscFault("SYSTEM.CNF names %s, whose name cannot be a file name in generated/" % text)
    try:
        exe = parse_exe(name, data)
    except KivrelError as e:
        raise discs.DiscFault("the boot program %s: %s" % (text, e))
    load = exe.base | 0x80000000
    if load > WINDOW_START or load + exe.size <= WINDOW_START:
        raise discs.DiscFault("the boot program loads at 0x%08X, not over the game text's window (0x%08X to "
                              "0x%08X)" % (exe.base, WINDOW_START, WINDOW_END))
    if load + exe.size < WINDOW_END:
        raise discs.DiscFault("the boot program's text ends at 0x%08X, short of the end of the game text's window "
                              "(0x%08X)" % (load + exe.size, WINDOW_END))
    serials = (config.get("game") or {}).get("disc_serials")
    if serials:
        if not isinstance(serials, list) or not all(isinstance(s, str) for s in serials):
            raise KivrelError("[game] disc_serials is a list of texts")
        if _serial_key(name) not in {_serial_key(s) for s in serials}:
            raise discs.DiscFault("the disc boots %s, which is none of this game's discs (%s)"
                                  % (name, ", ".join(serials)))
    return name, data


def generate(options, progress):
    root = options["project-root"]
    marker = options["gen-marker"]
    if not plain_name(marker) or not marker.endswith(MARKER_SUFFIX):
        # rebuild finds the marker by its ending, as the host's note on a set-up loop lists generated/.
        raise KivrelError("--gen-marker %r is no plain file name ending in %s" % (marker, MARKER_SUFFIX))
    config = read_config(options["config"])
    if "bios" in options:
        progress.log("BIOS %s: not compiled here; a user's BIOS image runs through the BIOS-module path at run "
                     "time" % options["bios"])
    progress.phase("read", "Reading the disc", 0.05)
    name, data = check_boot_program(options["disc"], config,
                                    lambda: progress.phase("check", "Checking the boot program", 0.4))
    if name == marker:
        raise KivrelError("--gen-marker %r is the boot program's own name" % marker)
    progress.phase("write", "Writing generated/", 0.8)
    out = os.path.join(root, GENERATED)
    try:
        os.makedirs(out, exist_ok=True)
        # The old marker goes first and the new one is written last: an interrupted run leaves no marker.
        if os.path.lexists(os.path.join(out, marker)):
            os.unlink(os.path.join(out, marker))
        writer.write_atomically(os.path.join(out, name), data)
        writer.write_atomically(os.path.join(out, marker), marker_text(name, data))
    except OSError as e:
        raise KivrelError("cannot write %s: %s" % (out, e.strerror or e))
    progress.phase("write", "Writing generated/", 1.0)
    progress.result("Took the boot program %s (%d bytes) into generated/" % (name, len(data)),
                    executable=name, sha256=hashlib.sha256(data).hexdigest())


# --- children ---------------------------------------------------------------------------------------

def run_child(argv, progress, cwd=None, timeout=CHILD_SECONDS, env=None):
    """Runs argv (no shell), every output line passed on as a "log" line; its exit code, or None after the
    time limit."""
    progress.log("running %s" % " ".join(argv))
    try:
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    except OSError as e:
        raise KivrelError("cannot start %s: %s" % (argv[0], e.strerror or e))
    # At the limit the child is asked to end (a program ending on the request writes its profile), and
    # killed when it has not ended shortly after.
    stops = [threading.Timer(timeout, p.terminate), threading.Timer(timeout + 15, p.kill)]
    for t in stops:
        t.start()
    try:
        for raw in p.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line:
                progress.log(line)
        code = p.wait()
    finally:
        timed_out = stops[0].finished.is_set() and not stops[0].is_alive()
        for t in stops:
            t.cancel()
    return None if timed_out and code != 0 else code


def find_compiler():
    for name in [os.environ.get("CXX", "")] + ["c++", "g++", "clang++"]:
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def ensure_toolchain(options, progress):
    cmake = shutil.which("cmake")
    if cmake is None:
        raise KivrelError("no cmake on PATH")
    cxx = find_compiler()
    if cxx is None:
        raise KivrelError("no C++ compiler on PATH (c++, g++ or clang++, or CXX)")
    progress.log("cmake %s, C++ compiler %s" % (cmake, cxx))
    with tempfile.TemporaryDirectory(prefix="kivrel-toolchain-") as tmp:
        source = os.path.join(tmp, "probe.cpp")
        with open(source, "w") as f:
            f.write("int main() { return 0; }\n")
        code = run_child([cxx, source, "-o", os.path.join(tmp, "probe")], progress, cwd=tmp, timeout=300)
        if code != 0:
            raise KivrelError("the C++ compiler %s cannot compile and link a one-line program" % cxx)
    progress.result("The toolchain is ready: %s and %s" % (cmake, cxx))


# --- rebuild ----------------------------------------------------------------------------------------

def generated_exe(root):
    """The generated executable the marker in generated/ names, its SHA-256 checked again, or None when
    there is no marker."""
    folder = os.path.join(root, GENERATED)
    try:
        names = sorted(n for n in os.listdir(folder) if n.endswith(MARKER_SUFFIX))
    except FileNotFoundError:
        return None
    except OSError as e:
        raise KivrelError("cannot list %s: %s" % (folder, e.strerror or e))
    if not names:
        return None
    if len(names) > 1:
        raise KivrelError("%s holds several markers (%s): run generate again" % (folder, ", ".join(names)))
    path = os.path.join(folder, names[0])
    try:
        with open(path, "r", encoding="utf-8") as f:
            text = f.read(4096)
    except (OSError, UnicodeDecodeError) as e:
        raise KivrelError("cannot read the marker %s: %s" % (path, e))
    m = _MARKER.match(text)
    if not m or not plain_name(m.group(1)):
        raise KivrelError("the marker %s is damaged: run generate again" % path)
    exe = os.path.join(folder, m.group(1))
    try:
        with open(exe, "rb") as f:
            data = f.read()
    except OSError as e:
        raise KivrelError("the marker %s names %s, which cannot be read (%s): run generate again"
                          % (path, m.group(1), e.strerror or e))
    if len(data) != int(m.group(2)) or hashlib.sha256(data).hexdigest() != m.group(3):
        raise KivrelError("generated/%s no longer matches its marker's SHA-256: run generate again" % m.group(1))
    return os.path.abspath(exe)


def published_name(build, target, fallback):
    try:
        with open(os.path.join(build, "kivrel_exe_name-%s.txt" % target), "r", encoding="utf-8") as f:
            name = f.readline().strip()
    except OSError:
        return fallback
    return name if plain_name(name) else fallback


def cached_game_text_exe(cache):
    """The KV_GAME_TEXT_EXE a build folder was configured with, or an empty text."""
    try:
        with open(cache, "r", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("KV_GAME_TEXT_EXE:"):
                    return line.split("=", 1)[1].strip() if "=" in line else ""
    except OSError:
        pass
    return ""


def _build(root, build, target, exe, progress, flags=None):
    configure = []
    cache = os.path.join(build, "CMakeCache.txt")
    given = cached_game_text_exe(cache)
    if not os.path.isfile(cache):
        configure = ["cmake", "-S", root, "-B", build, "-G", "Ninja"]
    elif exe is not None or flags is not None or given:
        configure = ["cmake", "-S", root, "-B", build]
    if configure:
        if exe is not None:
            configure.append("-DKV_GAME_TEXT_EXE=%s" % exe)
        elif given:
            # A folder configured for an executable whose marker is gone goes back to the project's own.
            configure.append("-DKV_GAME_TEXT_EXE=")
        if flags is not None:
            for var in ("CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS"):
                configure.append("-D%s=%s" % (var, flags))
        if run_child(configure, progress, cwd=root) != 0:
            raise KivrelError("the configure of %s failed" % build)
    if run_child(["cmake", "--build", build, "--target", target], progress, cwd=root) != 0:
        raise KivrelError("the build of %s in %s failed" % (target, build))


def rebuild(options, progress):
    root = os.path.abspath(options["project-root"])
    build = os.path.abspath(options["build-dir"])
    target = options["target"]
    read_config(options["config"])  # a broken configuration stops the rebuild before any build
    exe = generated_exe(root)
    if exe is None:
        progress.log("generated/ holds no marker: building the project's own boot program as the game text")
    else:
        progress.log("game text from %s" % exe)
    if "prune-after" in options:
        progress.log("--prune-after %s: nothing pruned; the build folder stays incremental" % options["prune-after"])
    if not options.get("force-pgo"):
        progress.phase("build", "Building %s" % target, 0.1)
        _build(root, build, target, exe, progress)
        progress.result("Built %s in %s" % (target, build))
        return
    profile = os.path.join(build, "pgo-profile")
    progress.phase("pgo", "Building %s with profiling" % target, 0.1)
    _build(root, build, target, exe, progress, "-fprofile-generate=%s" % profile)
    program = os.path.join(build, published_name(build, target, options["exe-basename"]))
    if os.name == "nt":
        program += ".exe"
    progress.phase("pgo", "Training on %s" % options["disc"], 0.5)
    code = run_child([program, "--no-launcher", "--headless", "--disc", options["disc"]], progress, cwd=root,
                     timeout=PGO_SECONDS)
    if code is None:
        progress.log("training stopped after %d s" % PGO_SECONDS)
    progress.phase("pgo", "Building %s with the profile" % target, 0.6)
    _build(root, build, target, exe, progress, "-fprofile-use=%s -fprofile-partial-training -Wno-missing-profile"
           % profile)
    progress.result("Built %s in %s with the profile" % (target, build))

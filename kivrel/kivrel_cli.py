#!/usr/bin/env python3
"""kivrel: the code generator. It translates R3000A code into C++ generated functions and their
dispatch tables.

    kivrel_cli.py compile --image FILE [--format auto|flat|exe|bios] [--base ADDR]
                          [--entries FILE] [--symbols FILE] --form bios|game|overlay
                          --out DIR --name NAME [--namespace NS] [--parts N] [--quiet]
                          [--hot FILE [--cold-parts N]] [--lockstep-hooks]
    kivrel_cli.py generate --project-root R --config C --disc D [--bios B] --gen-marker M [--quiet]
    kivrel_cli.py ensure-toolchain --project-root R [--quiet]
    kivrel_cli.py rebuild --project-root R --config C --build-dir B --target T --exe-basename E
                          (--no-pgo [--prune-after build-intermediates] | --disc D --force-pgo [--pgo-video])
                          [--quiet]

--hot names the functions a profile saw run hot (kvgen/hot.py): they go to the N parts, and the others to
NAME_cold<i>.cpp, spread over --cold-parts parts (1 unless given), which the build compiles more cheaply.

--lockstep-hooks makes every block leader call the lockstep recorder (ls_at_leader), for lockstep tests;
code that ships is built without it.

The overlay form compiles game code captured from RAM (a flat image at its base address) into the
sources of a module that the runtime loads at run time, with its range manifest NAME.ranges.

generate checks a user's disc (its SYSTEM.CNF boot program must be a PS-X EXE over the game text's
window, and one of the configuration's disc_serials when it lists any) and writes that executable and then
the marker M into R/generated/; a disc that fails its checks exits with 3. ensure-toolchain exits with 0
when cmake and a C++ compiler on PATH build a one-line program. rebuild configures and builds T in B, with
the generated executable as the game text when generated/ holds its marker (kvgen/project_setup.py).

Progress goes to standard output as JSON lines (with --quiet only the "result" or "error" line); the
exit code is 0 on success and non-zero after an "error" line."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kvgen import project_setup  # noqa: E402
from kvgen.analysis import FORMS, Program  # noqa: E402
from kvgen.disc import DiscFault  # noqa: E402
from kvgen.entries import EntryList, read_entry_file, read_symbol_file  # noqa: E402
from kvgen.errors import KivrelError  # noqa: E402
from kvgen.hot import read_hot_file  # noqa: E402
from kvgen.image import load_image  # noqa: E402
from kvgen.progress import Progress  # noqa: E402
from kvgen.writer import Module, write_module  # noqa: E402

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_DISC = 0, 1, 2, 3

USAGE = __doc__.split("\n\n")[1]


class UsageError(Exception):
    pass


def parse_args(argv):
    """A small parser of its own, so that every mistake is reported as one error line."""
    if not argv:
        raise UsageError("usage:\n" + USAGE)
    command, rest = argv[0], argv[1:]
    if command in SETUP_COMMANDS:
        return parse_setup(command, rest)
    if command != "compile":
        raise UsageError("unknown command %r; the generator knows %s" % (command, ", ".join(["compile"] +
                                                                                           list(SETUP_COMMANDS))))
    options = {"format": "auto", "parts": "1"}
    names = {"--image", "--format", "--base", "--entries", "--symbols", "--form", "--out", "--name", "--namespace",
             "--parts", "--hot", "--cold-parts"}
    i = 0
    while i < len(rest):
        arg = rest[i]
        if arg == "--json-progress":  # progress is always JSON; accepted for the launcher's command line
            i += 1
            continue
        if arg in ("--quiet", "--lockstep-hooks"):
            options[arg[2:]] = True
            i += 1
            continue
        if arg not in names:
            raise UsageError("unknown option %r" % arg)
        if i + 1 >= len(rest):
            raise UsageError("the option %s needs a value" % arg)
        options[arg[2:]] = rest[i + 1]
        i += 2
    for required in ("image", "form", "out", "name"):
        if required not in options:
            raise UsageError("the option --%s is required" % required)
    if "entries" not in options and "symbols" not in options:
        raise UsageError("give the function entries with --entries or --symbols")
    if options["form"] not in FORMS:
        raise UsageError("--form is bios, game or overlay, not %r" % options["form"])
    for key in ("name", "namespace"):
        value = options.get(key)
        if value is not None and not (value.replace("_", "a").isalnum() and not value[0].isdigit()):
            raise UsageError("--%s %r is not a C++ identifier" % (key, value))
    if "cold-parts" in options and "hot" not in options:
        raise UsageError("--cold-parts needs a hot list (--hot)")
    for key in ("parts", "cold-parts"):
        if key not in options:
            continue
        try:
            options[key] = int(options[key])
        except ValueError:
            raise UsageError("--%s %r is not a number" % (key, options[key]))
        if not 1 <= options[key] <= 256:
            raise UsageError("--%s is between 1 and 256" % key)
    if "base" in options:
        try:
            options["base"] = int(options["base"], 0)
        except ValueError:
            raise UsageError("--base %r is not a number" % options["base"])
    return options


# Each set-up command: its options with a value, its flags, and the options it needs.
SETUP_COMMANDS = {
    "generate": ({"--project-root", "--config", "--disc", "--bios", "--gen-marker"}, set(),
                 ("project-root", "config", "disc", "gen-marker")),
    "ensure-toolchain": ({"--project-root"}, set(), ("project-root",)),
    "rebuild": ({"--project-root", "--config", "--build-dir", "--target", "--exe-basename", "--disc",
                 "--prune-after"}, {"--no-pgo", "--force-pgo", "--pgo-video"},
                ("project-root", "config", "build-dir", "target", "exe-basename")),
}


def parse_setup(command, rest):
    names, flags, required = SETUP_COMMANDS[command]
    options = {"command": command}
    i = 0
    while i < len(rest):
        arg = rest[i]
        if arg == "--json-progress":
            i += 1
            continue
        if arg in flags or arg == "--quiet":  # --quiet, as the usage says, goes with every command
            options[arg[2:]] = True
            i += 1
            continue
        if arg not in names:
            raise UsageError("%s: unknown option %r" % (command, arg))
        if i + 1 >= len(rest):
            raise UsageError("the option %s needs a value" % arg)
        if arg[2:] in options:
            raise UsageError("the option %s is given twice" % arg)
        options[arg[2:]] = rest[i + 1]
        i += 2
    for key in required:
        if key not in options:
            raise UsageError("%s: the option --%s is required" % (command, key))
    if command == "rebuild":
        if options.get("force-pgo") and options.get("no-pgo"):
            raise UsageError("rebuild: --force-pgo and --no-pgo exclude each other")
        if options.get("force-pgo") and "disc" not in options:
            raise UsageError("rebuild: --force-pgo trains on a disc: give it with --disc")
        if options.get("pgo-video") and not options.get("force-pgo"):
            raise UsageError("rebuild: --pgo-video goes with --force-pgo")
        if not options.get("force-pgo") and not options.get("no-pgo"):
            raise UsageError("rebuild: give --no-pgo, or --disc D --force-pgo")
        if options.get("prune-after", "build-intermediates") != "build-intermediates":
            raise UsageError("rebuild: --prune-after takes build-intermediates, not %r" % options["prune-after"])
    return options


def compile_module(options, progress):
    started = time.monotonic()
    entries = EntryList()
    if "symbols" in options:
        read_symbol_file(options["symbols"], entries)
    if "entries" in options:
        read_entry_file(options["entries"], entries)
    base = options.get("base", entries.base)
    progress.phase("load", "Reading %s" % options["image"], 0.02)
    image = load_image(options["image"], options["format"], base)
    if image.kind == "exe" and not entries.functions and image.entry is not None:
        entries.functions[image.entry] = None
    progress.phase("analyse", "Analysing %d words" % len(image.words), 0.1)
    program = Program(image, entries, options["form"], log=progress.log,
                      lockstep_hooks=options.get("lockstep-hooks", False)).analyse()
    hot = read_hot_file(options["hot"]) if "hot" in options else None
    module = Module(program, options["name"], options.get("namespace"), options["parts"], hot,
                    options.get("cold-parts", 1))
    total = len(program.functions)
    step = max(1, total // 20)

    def on_function(done, count):
        if done % step == 0 or done == count:
            progress.phase("emit", "Translated %d of %d functions" % (done, count), 0.15 + 0.75 * done / count)

    units = module.named_units(on_function)
    texts = [module.decls()] + module.part_texts(units) + [module.tables()]
    if program.form == "overlay":
        texts.append(module.manifest())
    progress.phase("write", "Writing %s" % options["out"], 0.95)
    names = write_module(module, options["out"], texts)
    rows = sum(1 + len(fn.resumes) for fn in program.functions)
    message = "Generated %d functions (%d entries and resume points) in %.1f s" % (total, rows,
                                                                                  time.monotonic() - started)
    extra = {}
    if hot is not None:
        message += "; %d of the units hot, the rest in the cold parts" % module.hot_units
        if module.unknown_hot:
            # A list older than the code: nothing is lost, but what it names no longer compiles hot.
            message += ("; names of the hot list that are no function of this module: %d (%s), so the list "
                        "wants writing again (scripts/hot_functions.sh)" % (len(module.unknown_hot),
                                                                          ", ".join(module.unknown_hot[:3])))
        extra["unknown_hot"] = module.unknown_hot
    progress.result(message, files=names, **extra)


def main(argv=None, stream=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] in ("-h", "--help"):
        # Asked for, the usage is the answer: plain text and success, not an error line.
        (stream or sys.stdout).write(__doc__ + "\n")
        return EXIT_OK
    progress = Progress(stream)
    try:
        options = parse_args(argv)
        progress.quiet = options.get("quiet", False)
        command = options.get("command", "compile")
        if command == "compile":
            compile_module(options, progress)
        else:
            getattr(project_setup, command.replace("-", "_"))(options, progress)
        return EXIT_OK
    except UsageError as e:
        progress.error(str(e))
        return EXIT_USAGE
    except DiscFault as e:
        progress.error(str(e))
        return EXIT_DISC
    except KivrelError as e:
        progress.error(str(e))
        return EXIT_FAILED
    except MemoryError:
        progress.error("out of memory")
        return EXIT_FAILED
    except Exception as e:  # a fault of the generator itself: still one error line, never a traceback
        progress.error("internal error: %s: %s" % (type(e).__name__, e))
        return EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())

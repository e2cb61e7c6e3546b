#!/usr/bin/env python3
"""Builds a BIOS module: a shared object holding the compiled code of one retail BIOS image and its
back end, for the runtime to load from its cache.

    bios_module_build.py --dump IMAGE --toolchain DIR --stem ID --out FILE --flavor N --arch-abi TAG
                         --compiler gcc|tcc [--gcc PATH] [--tcc PATH]

The image is described by the profile DIR/bios_profiles/ID.toml (its function seeds, its ROM-to-RAM
copies and its runtime exports). Progress lines begin "dump:", "emit:", "compile:" and "self-check:";
the last line of a build that published its module is "PSX_BIOS_MODULE_PUBLISHED FILE". Every other
failure prints one "error:" line and exits non-zero. Only the standard library is used."""

import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import tomllib
import zlib

IMAGE_SIZE = 0x80000
EXPORTS = (b"psx_bios_module_abi", b"psx_bios_module_codegen_hash", b"psx_bios_module_init",
           b"psx_bios_module_backend")
EXIT_FAILED, EXIT_USAGE, EXIT_NO_PROFILE = 1, 2, 3


class BuildError(Exception):
    def __init__(self, text, code=EXIT_FAILED):
        super().__init__(text)
        self.code = code


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def parse_options(argv, names, required):
    """Options of the form "--name value", each once; the toolchain's builders share it."""
    options = {}
    i = 0
    while i < len(argv):
        if argv[i] not in names or i + 1 >= len(argv):
            raise BuildError("bad argument %r" % argv[i], EXIT_USAGE)
        options[argv[i][2:]] = argv[i + 1]
        i += 2
    for name in required:
        if name not in options:
            raise BuildError("the option --%s is required" % name, EXIT_USAGE)
    return options


def toolchain_compiler(toolchain, given=None):
    """The C++ compiler: the one given, else the one compiler.txt names, else g++."""
    if given:
        return given
    try:
        with open(os.path.join(toolchain, "compiler.txt")) as f:
            named = f.readline().strip()
    except OSError:
        named = ""
    return named or "g++"


def parse_args(argv):
    names = {"--dump", "--toolchain", "--stem", "--out", "--flavor", "--arch-abi", "--compiler", "--gcc", "--tcc"}
    options = parse_options(argv, names, ("dump", "toolchain", "stem", "out", "compiler"))
    if not options["stem"].isalnum():
        raise BuildError("--stem %r is not a cache id" % options["stem"], EXIT_USAGE)
    return options


def hex_value(table, key, default=None):
    if key not in table:
        if default is None:
            raise BuildError("profile: missing %s" % key)
        return default
    text = table[key]
    if not isinstance(text, str):
        raise BuildError("profile: %s must be a hex string" % key)
    try:
        return int(text, 16)
    except ValueError:
        raise BuildError("profile: %s: expected hex string, got %r" % (key, text))


def read_profile(toolchain, stem):
    path = os.path.join(toolchain, "bios_profiles", stem + ".toml")
    if not os.path.isfile(path):
        raise BuildError("no profile for %s" % stem, EXIT_NO_PROFILE)
    try:
        with open(path, "rb") as f:
            doc = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise BuildError("profile %s: %s" % (path, e))
    if "runtime" in doc:
        raise BuildError("profile %s: a BIOS profile has no [runtime] block" % path)
    program = doc.get("program", doc.get("game"))
    recompiler = doc.get("recompiler")
    if not isinstance(program, dict) or not isinstance(recompiler, dict) or "seeds" not in recompiler:
        raise BuildError("profile %s needs [program] and [recompiler] with seeds" % path)
    here = os.path.dirname(path)
    seeds = os.path.join(here, recompiler["seeds"])
    copies = recompiler.get("address_model", {}).get("copy", [])
    exports = recompiler.get("runtime_exports", {})
    copy = copies[0] if copies else None
    kbless = (0, 0, 0)
    if copy:
        rom_lo, rom_hi, ram_lo = (hex_value(copy, k) for k in ("rom_lo", "rom_hi", "ram_lo"))
        ram = ram_lo & 0x1FFFFFFF
        kbless = (ram, ram + (rom_hi - rom_lo), rom_lo & (IMAGE_SIZE - 1))
    return {
        "id": program.get("id") or stem,
        "seeds": seeds,
        "kbless": kbless,
        "shell": hex_value(exports, "shell_entry_phys", 0),
        "deliver": hex_value(exports, "deliver_event_ret", 0),
    }


MODULE_SOURCE = """// A BIOS module of the image {model} (CRC-32 {crc:08X}), written by bios_module_build.py.
#include "psx_bios_module.h"
#include "psx_dispatch.h"
#include "{name}_decls.h"

namespace {{

const PsxBiosImage k_image = {{
    0x{k0:X}u, 0x{k1:X}u, 0x{k2:X}u, 0x{shell:X}u, 0x{deliver:X}u, 0x{size:X}u, 0x{crc:08X}u, 0x{wordsum:08X}u,
    "{sha}", "{model}", 0, nullptr, 0,
}};

void module_dispatch(CPUState* cpu, u32 pc)
{{
    psx_dispatch_impl(cpu, pc, 0, {name}::dispatch_table, {name}::dispatch_table_count);
}}

void module_dispatch_call(CPUState* cpu, u32 pc, u32 ret)
{{
    psx_dispatch_impl(cpu, pc, ret, {name}::dispatch_table, {name}::dispatch_table_count);
}}

const PsxBiosBackend k_backend = {{
    &k_image, module_dispatch, module_dispatch_call,
    {name}::VideDOZU_psx_bios_kernel_bodies, {name}::VideDOZU_psx_bios_kernel_bodies_count,
    {name}::VideDOZU_psx_bios_kernel_patch_ranges, {name}::VideDOZU_psx_bios_kernel_patch_ranges_count,
}};

PsxBiosModuleHostCallbacks s_host;
OverlayCallbacks s_overlay;

}}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT u32 psx_bios_module_abi() {{ return PSX_BIOS_MODULE_ABI; }}
MODULE_EXPORT u32 psx_bios_module_codegen_hash() {{ return PSX_CODEGEN_HASH; }}

// Both tables live only during the call: what the module keeps, it copies.
MODULE_EXPORT int psx_bios_module_init(const OverlayCallbacks* overlay, const PsxBiosModuleHostCallbacks* host)
{{
    if (!overlay || !host || host->size != PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE || !overlay->psx_syscall)
        return 0;
    s_host = *host;
    s_overlay = *overlay;
    return 1;
}}

MODULE_EXPORT const PsxBiosBackend* psx_bios_module_backend() {{ return &k_backend; }}
"""


def main(argv):
    options = parse_args(argv)
    toolchain, stem, out = options["toolchain"], options["stem"], os.path.abspath(options["out"])
    if options["compiler"] != "gcc":
        raise BuildError("a BIOS module is C++; tcc cannot build it")
    compiler = options.get("gcc", "g++")

    say("dump: reading %s" % options["dump"])
    try:
        with open(options["dump"], "rb") as f:
            image = f.read(IMAGE_SIZE + 1)
    except OSError as e:
        raise BuildError("cannot read the BIOS image: %s" % e)
    if len(image) != IMAGE_SIZE:
        raise BuildError("the BIOS image is %d bytes, not %d" % (len(image), IMAGE_SIZE))
    profile = read_profile(toolchain, stem)
    crc = zlib.crc32(image) & 0xFFFFFFFF
    wordsum = sum(struct.unpack("<%dI" % (IMAGE_SIZE // 4), image)) & 0xFFFFFFFF
    sha = hashlib.sha256(image).hexdigest()

    out_dir = os.path.dirname(out)
    with tempfile.TemporaryDirectory(prefix="bios_module_", dir=out_dir) as work:
        name = "bm_" + stem
        image_path = os.path.join(work, "image.bin")
        with open(image_path, "wb") as f:
            f.write(image)
        say("emit: recompiling %s with %s" % (stem, os.path.basename(profile["seeds"])))
        seeds_flag = "--symbols" if profile["seeds"].endswith(".sym") else "--entries"
        tool = os.path.join(toolchain, "kivrel", "kivrel_cli.py")
        gen = os.path.join(work, "gen")
        result = subprocess.run([sys.executable, tool, "compile", "--image", image_path, "--form", "bios",
                                 "--format", "bios", seeds_flag, profile["seeds"], "--out", gen, "--name", name,
                                 "--namespace", name, "--quiet"], stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise BuildError("the code generator failed (exit %d)" % result.returncode)
        source = os.path.join(gen, "module_main.cpp")
        k0, k1, k2 = profile["kbless"]
        with open(source, "w") as f:
            f.write(MODULE_SOURCE.format(model=profile["id"], crc=crc, name=name, k0=k0, k1=k1, k2=k2,
                                         shell=profile["shell"], deliver=profile["deliver"], size=IMAGE_SIZE,
                                         wordsum=wordsum, sha=sha))
        sources = sorted(os.path.join(gen, n) for n in os.listdir(gen) if n.endswith(".cpp"))
        include = os.path.join(toolchain, "include")
        built = os.path.join(work, stem + ".so")
        say("compile: %d sources with %s" % (len(sources), compiler))
        command = [compiler, "-std=c++20", "-O1", "-fPIC", "-shared", "-fvisibility=hidden", "-Wl,-Bsymbolic",
                   "-w", "-I", gen, "-I", include, "-o", built] + sources
        result = subprocess.run(command, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise BuildError("the compiler failed (exit %d)" % result.returncode)

        say("self-check: %s" % os.path.basename(built))
        with open(built, "rb") as f:
            data = f.read()
        if data[:4] != b"\x7fELF":
            raise BuildError("the compiler wrote no shared object")
        missing = [e.decode() for e in EXPORTS if e + b"\0" not in data]
        if missing:
            raise BuildError("the module lacks %s" % ", ".join(missing))
        os.chmod(built, 0o600)
        os.replace(built, out)
    say("PSX_BIOS_MODULE_PUBLISHED %s" % out)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BuildError as e:
        say("error: %s" % e)
        sys.exit(e.code)

#!/usr/bin/env python3
"""Writes the seeds of fuzz_mod_zip and fuzz_mod_install with python3's zipfile: a stored archive with a
folder, a deflated one, one with an archive comment and one whose entries carry data descriptors
(zipfile writes those when it cannot seek); the install's seeds add one with an executable entry deep in
folders. Run from anywhere; the seeds go to tests/fixtures/fuzz/<target>/."""
import io
import pathlib
import zipfile

SEEDS = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "fuzz"
MANIFEST = 'format_version = 11\nid = "demo"\nversion = "1.0.0"\nname = "Demo"\n'


def entry(name, method=zipfile.ZIP_STORED):
    # A fixed time, so that the seeds come out the same on every run.
    info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
    info.compress_type = method
    return info


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def archive(build, out=None):
    out = out or io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        build(zf)
    return bytes(out.data if isinstance(out, Unseekable) else out.getvalue())


def stored(zf):
    zf.writestr(entry("manifest.toml"), MANIFEST)
    zf.writestr(entry("data/"), "")
    zf.writestr(entry("data/a.txt"), "plain bytes")


def deflated(zf):
    zf.writestr(entry("manifest.toml", zipfile.ZIP_DEFLATED), MANIFEST)
    zf.writestr(entry("table.bin", zipfile.ZIP_DEFLATED), bytes(range(256)) * 8)


def commented(zf):
    zf.writestr(entry("manifest.toml", zipfile.ZIP_DEFLATED), MANIFEST)
    zf.comment = b"an archive comment"


def descriptors(zf):
    with zf.open(entry("manifest.toml"), "w") as f:
        f.write(MANIFEST.encode())
    with zf.open(entry("deep/d.bin", zipfile.ZIP_DEFLATED), "w") as f:
        f.write(b"descriptor " * 30)


def executable(zf):
    zf.writestr(entry("manifest.toml", zipfile.ZIP_DEFLATED), MANIFEST)
    tool = entry("bin/tools/run.sh")
    tool.external_attr = 0o100755 << 16
    zf.writestr(tool, "#!/bin/sh\n")


def main():
    for target, extra in (("fuzz_mod_zip", {}), ("fuzz_mod_install", {"executable.zip": executable})):
        out = SEEDS / target
        out.mkdir(parents=True, exist_ok=True)
        for name in out.glob("*.zip"):
            name.unlink()
        (out / "stored.zip").write_bytes(archive(stored))
        (out / "deflated.zip").write_bytes(archive(deflated))
        (out / "comment.zip").write_bytes(archive(commented))
        (out / "descriptor.zip").write_bytes(archive(descriptors, Unseekable()))
        for name, build in extra.items():
            (out / name).write_bytes(archive(build))


if __name__ == "__main__":
    main()

"""A small mutation fuzzer for the generator's readers of outside input (Python, so libFuzzer cannot drive
them): it takes libFuzzer's options that scripts/fuzz.sh and CTest pass (-runs, -max_total_time, -seed,
-max_len, -artifact_prefix; others are accepted and ignored) and its corpus folders, runs every seed and then
mutations of them, and counts an exception other than the reader's own error as a crash, whose input it
keeps under the artifact prefix. It prints the statistics lines scripts/fuzz.sh reads."""

import os
import random
import sys
import time
import traceback


def mutate(rng, data, limit):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        choice = rng.randrange(5)
        if choice == 0 and data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        elif choice == 1 and data:
            data[rng.randrange(len(data))] = rng.choice((0, 1, 0x7F, 0x80, 0xFF, rng.randrange(256)))
        elif choice == 2 and data:
            at = rng.randrange(len(data))
            del data[at:at + rng.randint(1, 64)]
        elif choice == 3:
            at = rng.randrange(len(data) + 1)
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif data:
            at = rng.randrange(len(data))
            word = rng.choice((0, 0xFFFFFFFF, 0x7FFFFFFF, rng.randrange(1 << 32)))
            data[at:at + 4] = word.to_bytes(4, "little")
    return bytes(data[:limit])


def main(argv, target, expected):
    options = {"runs": "-1", "max_total_time": "0", "seed": "0", "max_len": "8192", "artifact_prefix": "./"}
    folders = []
    for arg in argv:
        if arg.startswith("-") and "=" in arg:
            key, value = arg[1:].split("=", 1)
            options[key] = value
        else:
            folders.append(arg)
    runs, seconds = int(options["runs"]), float(options["max_total_time"])
    rng = random.Random(int(options["seed"]) or None)
    seeds = []
    for folder in folders:
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    seeds.append(f.read())
    if not seeds:
        seeds.append(b"")
    started = time.monotonic()
    done = crashes = 0
    while True:
        if runs >= 0 and done >= runs:
            break
        if seconds > 0 and time.monotonic() - started >= seconds:
            break
        if done < len(seeds):
            data = seeds[done]
        else:
            seed = rng.choice(seeds)
            data = mutate(rng, seed, max(int(options["max_len"]), len(seed)))
        done += 1
        try:
            target(data)
        except expected:
            pass
        except Exception:
            crashes += 1
            path = "%scrash-%d" % (options["artifact_prefix"], done)
            with open(path, "wb") as f:
                f.write(data)
            sys.stderr.write("==crash== input %s\n%s" % (path, traceback.format_exc()))
            break
    elapsed = max(time.monotonic() - started, 1e-9)
    sys.stderr.write("#%d DONE cov: 0 ft: 0\nstat::number_of_executed_units: %d\nstat::average_exec_per_sec: %d\n"
                     % (done, done, int(done / elapsed)))
    return 1 if crashes else 0

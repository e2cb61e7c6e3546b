#!/usr/bin/env bash
# Whether a long session keeps its memory: the shipped BIOS's boot shell (or, with KV_SOAK_DISC=1, the
# build's test disc and its boot program) run as a user starts it, its resident memory and the anonymous
# part of it sampled every few seconds and printed as a series, with the slope of a straight line fitted
# to the samples after the warm-up and their spread.
#   bench/soak_bench.sh headless [frames] [build]     no window and no pacing, for that many guest frames
#                                                      (default 200000)
#   bench/soak_bench.sh windowed [minutes] [build]    a window under Xvfb at real time, for that many minutes
#                                                      (default 30)
# KV_SOAK_PERIOD is the seconds between samples (default 5), KV_SOAK_WARMUP the seconds left out of the
# slope (default 60). Run by hand; no test runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
amount=${2:-}
build=${3:-build}
period=${KV_SOAK_PERIOD:-5}
warmup=${KV_SOAK_WARMUP:-60}
case "$mode" in
  headless) amount=${amount:-200000} ;;
  windowed) amount=${amount:-30} ;;
  *) echo "soak_bench.sh: the mode must be headless or windowed, not '$mode'" >&2; exit 2 ;;
esac
if ! [[ $amount =~ ^[1-9][0-9]*$ && $period =~ ^[1-9][0-9]*$ && $warmup =~ ^[0-9]+$ ]]; then
  echo "soak_bench.sh: the amount, period and warm-up must be whole numbers ('$amount', '$period', '$warmup')" >&2
  exit 2
fi
program=$(cd "$build" 2>/dev/null && pwd -P || true)/Kelvarion
[[ -x $program ]] || { echo "soak_bench.sh: no $build/Kelvarion; build the Kelvarion target first" >&2; exit 2; }
if [[ $mode == windowed ]] && ! command -v xvfb-run >/dev/null; then
  echo "soak_bench.sh: the windowed mode needs xvfb-run (Debian package xvfb)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
session=("$program" --no-launcher --memcard-dir "$work")
if [[ ${KV_SOAK_DISC:-0} == 1 ]]; then
  disc=$(dirname "$program")/game_text/kelvarion_disc/kelvarion_disc.cue
  [[ -f $disc ]] || { echo "soak_bench.sh: no test disc at $disc; build the kelvarion_disc target first" >&2; exit 2; }
  session+=(--disc "$disc")
fi
if [[ $mode == headless ]]; then
  # The session's benchmark window prints its "[BENCH]" line once the last frame is done.
  export PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW="1:$amount"
  launch=("${session[@]}" --headless)
  seconds=0
else
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  launch=(xvfb-run -a -s "-screen 0 1280x1024x24" "${session[@]}")
  seconds=$((amount * 60))
fi
(cd "$work" && exec "${launch[@]}" >"$work/run.out" 2>"$work/run.err") &
launcher=$!
python3 - "$work/run.out" "$launcher" "$program" "$period" "$warmup" "$seconds" <<'EOF'
import os, signal, sys, time

sys.path.insert(0, "bench")
import session_process  # noqa: E402

out, launcher, program = sys.argv[1], int(sys.argv[2]), sys.argv[3]
period, warmup, seconds = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])


def session_pid():
    return session_process.session_pid(launcher, program)


# The resident set, and its anonymous part: what the session itself wrote. The rest is pages of files (the
# program, its libraries), which a loaded system may take back at any time, so only the anonymous part
# tells growth from the system's reclaim.
def rss_kib(pid):
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key = line.split(":", 1)[0]
            if key in ("VmRSS", "RssAnon"):
                found[key] = int(line.split()[1])
    return found.get("VmRSS"), found.get("RssAnon")


def ended():
    try:
        with open(out) as f:
            if any(l.startswith("[BENCH]") for l in f):
                return True
        with open(f"/proc/{launcher}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


start = time.monotonic()
pid = None
while pid is None and time.monotonic() - start < 30:
    pid = session_pid()
    time.sleep(0.05)
if pid is None:
    sys.exit("soak_bench.sh: the session did not start")
samples, next_sample = [], start
print("seconds rss_kib anon_kib")
while True:
    now = time.monotonic()
    if seconds and now - start >= seconds:
        break
    if ended():
        break
    if now >= next_sample:
        try:
            kib, anon = rss_kib(pid)
        except OSError:
            break
        if kib is None or anon is None:
            break
        samples.append((now - start, kib, anon))
        print(f"{now - start:7.0f} {kib} {anon}", flush=True)
        next_sample += period
    time.sleep(0.2)
try:
    os.kill(pid, signal.SIGTERM)
except OSError:
    pass
late = [s for s in samples if s[0] >= warmup]
if len(late) < 2:
    sys.exit("soak_bench.sh: too few samples after the warm-up for a slope")
n = len(late)
mt = sum(s[0] for s in late) / n
for column, name in ((1, "rss"), (2, "anon")):
    mk = sum(s[column] for s in late) / n
    slope = sum((s[0] - mt) * (s[column] - mk) for s in late) / sum((s[0] - mt) ** 2 for s in late)
    spread = max(s[column] for s in late) - min(s[column] for s in late)
    print(f"{name} after {warmup} s: {n} samples over {late[-1][0] - late[0][0]:.0f} s, slope {slope * 60:.1f} KiB a "
          f"minute, spread {spread} KiB ({spread / 1024:.2f} MiB), last {late[-1][column]} KiB")
EOF
wait "$launcher" 2>/dev/null || true
grep -h '^\[BENCH\]' "$work/run.out" || true

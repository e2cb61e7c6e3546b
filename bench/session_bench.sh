#!/usr/bin/env bash
# What a running session costs: the shipped BIOS's boot shell, with no disc, for a fixed number of guest
# frames, as a user starts it.
#   bench/session_bench.sh headless [frames] [build]    no window and no pacing: guest frames per host second,
#                                                       host CPU per guest frame, and where the time goes
#   bench/session_bench.sh windowed [frames] [build]    a window under Xvfb at normal speed: frames per second
#                                                       and host CPU per guest frame; with KV_BENCH_DISC=1 the
#                                                       build's test disc's boot program in the window (its
#                                                       PAL frames from frame 120, as in the disc mode)
#   bench/session_bench.sh disc [frames] [build]        headless and unpaced as above, with the build's test disc:
#                                                       the boot program's own PAL frames (from frame 120, well
#                                                       after the shell, which the test disc's game.toml skips,
#                                                       has started it; it hands over near frame 370), against
#                                                       50 frames a second
#   bench/session_bench.sh table [build]                every figure the performance steps are measured by, in
#                                                       one run: the three modes above (windowed with both
#                                                       renderers), the callgrind mode below,
#                                                       bench/codegen_callgrind.sh and the peak
#                                                       memory of a headless shell over ten seconds and of the
#                                                       test disc's whole headless boot
#   bench/session_bench.sh debug-idle [frames] [build]  the windowed session under callgrind, once without
#                                                       the debug server and once with it listening and no
#                                                       client: host instructions per guest frame, and the
#                                                       difference
#   bench/session_bench.sh callgrind [frames] [build]   the headless shell (from frame 60, 60 frames) and the
#                                                       test disc's boot program (the disc mode's frames: 220
#                                                       from frame 120) under callgrind: host instructions per
#                                                       guest frame, which a loaded machine does not spread as
#                                                       it spreads times; a frame count given is both runs'
# Defaults: 600 frames (220 with the disc, which the boot program runs before it hands over), build/. KV_BENCH_RUNS runs (default 5) give the medians; each run is pinned to the
# CPUs of KV_BENCH_CPUS (default 2, one core). KV_BENCH_RENDERER (software or opengl, default software)
# is the windowed mode's renderer. KV_BENCH_DEBUG_SERVER=1 runs the session with the debug server
# listening (PSX_DEBUG_PORT=auto) and no client: set and unset, the two runs give what an idle server costs.
#
# The session measures itself: its benchmark window (PSX_RUNTIME_PERF_DIAG, PSX_BENCH_WINDOW) starts at frame
# 60, after the shell's start, and prints the frames, the wall time and the processor time on its "[BENCH]"
# line. The processor time is the process's own clock (CLOCK_PROCESS_CPUTIME_ID) read at the window's first
# and last frame: the scheduler's nanosecond count of every thread of the session, user and system time
# together, a thread that ended inside the window included. A build whose line carries no processor time (one
# from before the line had it) is measured from outside instead: every few milliseconds the script sums the
# first field of /proc/<pid>/task/*/schedstat (the same nanosecond count, thread by thread, each thread's last
# reading kept once it has ended) and takes the sample nearest the window's start and the one when the line
# arrives. Either way the run then ends. With perf (Debian package linux-perf) one more headless run is
# sampled, and the samples are put into the main groups by the names of their functions. That run is longer
# than the timed ones, so that a group's share stays within a tenth of a point or two from run to run (600
# frames sampled at 2000 Hz made about 1,500 samples, over which a share of 3 % moved by half a point): the
# shell's frames from the same first frame for 6,000 frames at least, sampled at 4000 Hz, some 30,000 samples;
# the test disc's boot program, which hands over soon after its frames, for its frames at 20000 Hz. Only the
# samples of the window count: those of the last stretch of the run as long as the window's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
frames=${2:-}
build=${3:-build}
runs=${KV_BENCH_RUNS:-5}
cpus=${KV_BENCH_CPUS:-2}
renderer=${KV_BENCH_RENDERER:-software}
case "$mode" in
  headless) frames=${frames:-600} first=60 rate=59.94 ;;
  windowed)
    if [[ ${KV_BENCH_DISC:-0} == 1 ]]; then
      frames=${frames:-220} first=120 rate=50
    else
      frames=${frames:-600} first=60 rate=59.94
    fi ;;
  disc) frames=${frames:-220} first=120 rate=50 ;;
  debug-idle) frames=${frames:-120} first=60 rate=59.94 ;;
  callgrind) shell_frames=${frames:-60} disc_frames=${frames:-220} frames=${frames:-60} ;;
  table) build=${2:-build} ;;
  *) echo "session_bench.sh: the mode must be headless, windowed, disc, debug-idle, callgrind or table, not '$mode'" >&2
     exit 2 ;;
esac
if [[ $mode == table ]]; then
  program=$(cd "$build" 2>/dev/null && pwd -P || true)/Kelvarion
  [[ -x $program ]] || { echo "session_bench.sh: no $build/Kelvarion; build the Kelvarion target first" >&2; exit 2; }
  [[ -x /usr/bin/time ]] || { echo "session_bench.sh: the table needs /usr/bin/time (Debian package time)" >&2; exit 2; }
  parts=$(mktemp -d)
  trap 'rm -rf "$parts"' EXIT
  self=bench/session_bench.sh
  "$self" headless "" "$build" | tee "$parts/headless"
  "$self" disc "" "$build" | tee "$parts/disc"
  KV_BENCH_RENDERER=software "$self" windowed "" "$build" | tee "$parts/software"
  KV_BENCH_RENDERER=opengl "$self" windowed "" "$build" | tee "$parts/opengl"
  KV_BENCH_DISC=1 KV_BENCH_RENDERER=software "$self" windowed "" "$build" | tee "$parts/disc_software"
  KV_BENCH_DISC=1 KV_BENCH_RENDERER=opengl "$self" windowed "" "$build" | tee "$parts/disc_opengl"
  "$self" callgrind "" "$build" | tee "$parts/callgrind"
  bench/codegen_callgrind.sh "$build" | tee "$parts/codegen"
  # Peak memory: the shell for ten seconds, then the test disc's boot to its hand-over, each on its own, in
  # a folder of the bench's (a run leaves its exit trace in its working folder).
  mkdir -p "$parts/cards"
  disc=$(dirname "$program")/game_text/kelvarion_disc/kelvarion_disc.cue
  (cd "$parts" && /usr/bin/time -f %M -o rss_shell timeout -s TERM 10 "$program" --no-launcher --headless \
    --memcard-dir cards >/dev/null 2>&1) || true
  (cd "$parts" && /usr/bin/time -f %M -o rss_disc "$program" --no-launcher --headless --memcard-dir cards \
    --disc "$disc" >/dev/null 2>&1) || true
  python3 - "$parts" <<'EOF'
import os, re, sys

parts = sys.argv[1]


def text(name):
    with open(os.path.join(parts, name)) as f:
        return f.read()


def find(name, pattern, what):
    m = re.search(pattern, text(name))
    return m.group(1) if m else f"({what} not measured)"


def rss(name):
    # time writes a line of its own before the figure when the program ended by a signal.
    lines = [line for line in text(name).splitlines() if line.strip().isdigit()]
    return f"{int(lines[-1]) / 1024:.0f} MiB" if lines else "(not measured)"


generated = re.findall(r"generated code, workload \d.*?: ([0-9.]+) host", text("codegen"))
rows = [
    ("BIOS shell headless, guest frames / real time", find("headless", r"\(([0-9.]+x) real time", "speed")),
    ("test disc's boot program, PAL frames", find("disc", r"\(([0-9.]+x) real time", "speed")),
    ("BIOS shell headless, host instructions per guest frame (callgrind)",
     find("callgrind", r"shell, headless: ([0-9,]+) host", "count")),
    ("test disc's boot program, host instructions per guest frame (callgrind)",
     find("callgrind", r"boot program, headless: ([0-9,]+) host", "count")),
    ("device scheduling, share of the shell frame", find("headless", r"device scheduling: ([0-9.]+ %)", "share")),
    ("generated code, host instr per guest instr (codegen_bench / game_frame)",
     " / ".join(generated) or "(not measured)"),
    ("windowed software renderer at 60 fps, share of a core",
     find("software", r"\(([0-9.]+ %) of one core", "share")),
    ("windowed OpenGL at 60 fps, share of a core", find("opengl", r"\(([0-9.]+ %) of one core", "share")),
    ("windowed test disc at 50 fps, software / OpenGL, share of a core",
     find("disc_software", r"\(([0-9.]+ %) of one core", "share") + " / " +
     find("disc_opengl", r"\(([0-9.]+ %) of one core", "share")),
    ("peak RSS, shell headless 10 s / test disc headless", f"{rss('rss_shell')} / {rss('rss_disc')}"),
]
print()
print("| measure | this build |")
print("|---|---|")
for measure, value in rows:
    print(f"| {measure} | {value} |")
EOF
  exit 0
fi
if ! [[ $frames =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "session_bench.sh: the frame and run counts must be positive numbers ('$frames', '$runs')" >&2
  exit 2
fi
program=$(cd "$build" 2>/dev/null && pwd -P || true)/Kelvarion
[[ -x $program ]] || { echo "session_bench.sh: no $build/Kelvarion; build the Kelvarion target first" >&2; exit 2; }
if [[ $mode == windowed || $mode == debug-idle ]] && ! command -v xvfb-run >/dev/null; then
  echo "session_bench.sh: the $mode mode needs xvfb-run (Debian package xvfb)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Counts a session under callgrind, which dumps its counts at every guest frame's present
# (sdl_vblank_present): the counts of frames first+1 .. first+frames, one a line, into <folder>/frames,
# and the session ended.
#   python3 "$work/count_frames.py" <folder> <launcher pid> <first> <frames>
cat >"$work/count_frames.py" <<'EOF'
import glob, os, re, signal, sys, time

# Each dump is read once the next one has begun and then removed: a dump holds the whole profile, and a
# run makes one for every frame.
folder, launcher, first, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
counts = {}
deadline = time.monotonic() + 7200
while time.monotonic() < deadline:
    dumps = {}
    for name in glob.glob(os.path.join(folder, "cg.*.*")):
        m = re.search(r"cg\.(\d+)\.(\d+)$", name)
        if m:
            dumps[int(m.group(2))] = (name, int(m.group(1)))
    last = max(dumps, default=0)
    for n, (name, pid) in dumps.items():
        if n == last:
            continue
        if first < n <= first + frames:
            with open(name) as f:
                counts[n] = next(int(line.split()[1]) for line in f if line.startswith(("summary:", "totals:")))
        os.remove(name)
    if len(counts) == frames:
        os.kill(dumps[last][1], signal.SIGTERM)
        with open(os.path.join(folder, "frames"), "w") as f:
            f.write("".join(f"{counts[n]}\n" for n in sorted(counts)))
        sys.exit(0)
    with open(f"/proc/{launcher}/stat") as f:
        if f.read().rsplit(")", 1)[1].split()[0] == "Z":
            sys.exit("the session ended before its frames were counted")
    time.sleep(0.2)
sys.exit("the session did not reach its frames in two hours")
EOF
# Runs a command in <folder> (its output into <folder>/run.out) and counts its frames there as above; a
# run that fails ends the script with its output.
#   count_session <folder> <first> <frames> <command...>
count_session() {
  local folder=$1 first=$2 frames=$3
  shift 3
  (cd "$folder" && exec "$@") >"$folder/run.out" 2>&1 &
  local launcher=$!
  python3 "$work/count_frames.py" "$folder" "$launcher" "$first" "$frames" || {
    echo "session_bench.sh: a run failed; its output:" >&2
    cat "$folder/run.out" >&2
    exit 1
  }
  wait "$launcher" 2>/dev/null || true
}

# The idle debug server's cost as instruction counts, which the loaded machine does not spread the way it
# spreads wall and CPU times. Callgrind dumps its counts at every guest frame's present
# (sdl_vblank_present), so that the sum of the dumps of frames first+1 .. first+frames is those frames'
# cost alone, start-up and shutdown left out, whatever the process's threads (the server's I/O thread and
# its sampler count in) did in them. Under callgrind the session runs far slower than real time: what a
# thread does per second of the real clock counts many times over per frame, and a large memcpy, done by
# a string move, counts one instruction a byte: the figure is an upper bound of the idle server's cost.
if [[ $mode == debug-idle ]]; then
  command -v valgrind >/dev/null ||
    { echo "session_bench.sh: the debug-idle mode needs valgrind (Debian package valgrind)" >&2; exit 2; }
  for server in 0 1; do
    mkdir -p "$work/$server"
    (
      if [[ $server == 1 ]]; then export PSX_DEBUG_PORT=auto; else unset PSX_DEBUG_PORT; fi
      export SDL_AUDIODRIVER=dummy
      count_session "$work/$server" "$first" "$frames" xvfb-run -a -s "-screen 0 1280x1024x24" \
        taskset -c "$cpus" valgrind --tool=callgrind --dump-before="sdl_vblank_present()" --dump-line=no \
        --callgrind-out-file="$work/$server/cg.%p" "$program" --no-launcher --memcard-dir "$work/$server" \
        --renderer "$renderer"
    ) || exit 1
  done
  python3 - "$work" "$first" "$frames" "$renderer" "$cpus" <<'EOF'
import os, sys

work, first, frames, renderer, cpus = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]


def per_frame(server):
    with open(os.path.join(work, server, "frames")) as f:
        return sum(int(line) for line in f) / frames


without, with_server = per_frame("0"), per_frame("1")
print(f"boot shell, windowed under Xvfb, {renderer} renderer, under callgrind: {frames} frames from frame {first}, "
      f"on CPUs {cpus}")
print(f"  host instructions per guest frame without the debug server: {without:,.0f}")
print(f"  host instructions per guest frame with it listening and no client: {with_server:,.0f}")
print(f"  the idle server's cost: {(with_server - without) / without * 100:+.2f} %")
EOF
  exit 0
fi
# What a guest frame costs the host in instructions, headless and unpaced as in the headless and disc
# modes: the shell from frame 60 and the test disc's boot program from frame 120, each counted from the
# dumps callgrind takes at every frame's present. Unlike times, counts do not move with the machine's
# load or speed; the session's other threads count in. The boot program's frames are the disc mode's
# own, so that its count and its CPU time cover the same work: its first sixty frames cost about twice
# what its last forty do.
if [[ $mode == callgrind ]]; then
  command -v valgrind >/dev/null ||
    { echo "session_bench.sh: the callgrind mode needs valgrind (Debian package valgrind)" >&2; exit 2; }
  disc=$(dirname "$program")/game_text/kelvarion_disc/kelvarion_disc.cue
  [[ -f $disc ]] || { echo "session_bench.sh: no test disc at $disc; build the kelvarion_disc target first" >&2; exit 2; }
  for run in shell disc; do
    mkdir -p "$work/$run"
    first=60 frames=$shell_frames
    extra=()
    if [[ $run == disc ]]; then
      first=120 frames=$disc_frames
      extra=(--disc "$disc")
    fi
    (
      unset PSX_DEBUG_PORT
      count_session "$work/$run" "$first" "$frames" taskset -c "$cpus" valgrind --tool=callgrind \
        --dump-before="sdl_vblank_present()" --dump-line=no --callgrind-out-file="$work/$run/cg.%p" \
        "$program" --no-launcher --headless --memcard-dir "$work/$run" "${extra[@]}"
    ) || exit 1
  done
  python3 - "$work" "$shell_frames" "$disc_frames" "$cpus" <<'EOF'
import os, sys

work, shell_frames, disc_frames, cpus = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]


def per_frame(run, frames):
    with open(os.path.join(work, run, "frames")) as f:
        return sum(int(line) for line in f) / frames


print(f"host instructions per guest frame under callgrind, on CPUs {cpus}")
print(f"  boot shell, headless: {per_frame('shell', shell_frames):,.0f} host instructions a frame "
      f"({shell_frames} frames from frame 60)")
print(f"  test disc's boot program, headless: {per_frame('disc', disc_frames):,.0f} host instructions a frame "
      f"({disc_frames} frames from frame 120)")
EOF
  exit 0
fi
export PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW="$first:$((first + frames))"
server=${KV_BENCH_DEBUG_SERVER:-0}
if [[ $server == 1 ]]; then
  export PSX_DEBUG_PORT=auto
else
  unset PSX_DEBUG_PORT
fi
session=("$program" --no-launcher --memcard-dir "$work")
if [[ $mode == disc || ($mode == windowed && ${KV_BENCH_DISC:-0} == 1) ]]; then
  disc=$(dirname "$program")/game_text/kelvarion_disc/kelvarion_disc.cue
  [[ -f $disc ]] || { echo "session_bench.sh: no test disc at $disc; build the kelvarion_disc target first" >&2; exit 2; }
  session+=(--disc "$disc")
fi

# One run: prints "<frames> <wall ms> <cpu ms>" for the window, or fails with the run's output.
run_once() {
  local out=$work/run.out
  local -a launch=(taskset -c "$cpus" "${session[@]}")
  if [[ $mode != windowed ]]; then
    launch+=(--headless)
  else
    launch=(xvfb-run -a -s "-screen 0 1280x1024x24" "${launch[@]}" --renderer "$renderer")
  fi
  "${launch[@]}" >"$out" 2>"$work/run.err" &
  local launcher=$!
  local status=0
  python3 - "$out" "$launcher" "$program" <<'EOF' || status=$?
import os, re, signal, sys, time

sys.path.insert(0, "bench")
import session_process  # noqa: E402

out, launcher, program = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# Each thread's last scheduler reading in nanoseconds, kept after the thread has ended.
threads = {}


def session_pid():
    return session_process.session_pid(launcher, program)


def cpu_ms(pid):
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                threads[tid] = int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            pass  # the thread ended between the listing and the reading
    return sum(threads.values()) / 1e6


deadline = time.monotonic() + 600
pid, samples, line = None, [], None
while time.monotonic() < deadline:
    if pid is None:
        pid = session_pid()
    try:
        if pid is not None:
            samples.append((time.monotonic(), cpu_ms(pid)))
        with open(out) as f:
            line = next((l for l in f if l.startswith("[BENCH]")), None)
    except (OSError, StopIteration):
        pass
    if line:
        break
    try:
        with open(f"/proc/{launcher}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                break
    except OSError:
        break
    time.sleep(0.005)
if pid is not None:
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        pass
if not line or not samples:
    sys.exit("the run ended without its [BENCH] line")
frames = int(re.search(r"frames=(\d+)", line).group(1))
wall = float(re.search(r"wall_ms=([0-9.]+)", line).group(1))
own = re.search(r"cpu_ms=([0-9.]+)", line)
if own:
    print(frames, wall, float(own.group(1)))
else:
    end_time, end_cpu = samples[-1]
    start_time = end_time - wall / 1000.0
    start_cpu = min(samples, key=lambda s: abs(s[0] - start_time))[1]
    print(frames, wall, end_cpu - start_cpu)
EOF
  wait "$launcher" 2>/dev/null || true
  if [[ $status -ne 0 ]]; then
    echo "session_bench.sh: a run failed; its output:" >&2
    cat "$out" "$work/run.err" >&2
    return 1
  fi
}

for ((i = 0; i < runs; i++)); do
  run_once >>"$work/results"
done

python3 - "$work/results" "$mode" "$frames" "$runs" "$cpus" "$renderer" "$first" "$rate" "$server" \
  "${KV_BENCH_DISC:-0}" <<'EOF'
import statistics, sys

path, mode, frames, runs, cpus, renderer, first, rate, server, disc = sys.argv[1:]
rate = float(rate)
rows = [tuple(map(float, line.split())) for line in open(path)]
fps = statistics.median(f / (w / 1000.0) for f, w, _ in rows)
cpu = statistics.median(c / f for f, _, c in rows)
what = {"headless": "boot shell, headless, unpaced", "disc": "test disc's boot program, headless, unpaced",
        "windowed": f"{'test disc' + chr(39) + 's boot program' if disc == '1' else 'boot shell'}, windowed under "
                    f"Xvfb, {renderer} renderer"}[mode]
if server == "1":
    what += ", debug server listening with no client"
print(f"{what}: {int(frames)} frames from frame {first}, median of {runs} runs on CPUs {cpus}")
print(f"  guest frames per host second: {fps:.1f} ({fps / rate:.2f}x real time)")
print(f"  host CPU per guest frame: {cpu:.3f} ms ({cpu * rate / 10:.1f} % of one core at {rate:g} frames a second)")
EOF

[[ $mode != windowed ]] || exit 0
if ! command -v perf >/dev/null || ! perf record -q -o /dev/null true 2>/dev/null; then
  echo "  where the time goes: perf is not available here"
  exit 0
fi
if [[ $mode == headless ]]; then
  perf_frames=$((frames < 6000 ? 6000 : frames)) perf_rate=4000
else
  perf_frames=$frames perf_rate=20000
fi
PSX_BENCH_WINDOW="$first:$((first + perf_frames))" taskset -c "$cpus" perf record -q -e cpu-clock -F "$perf_rate" \
  -o "$work/perf.data" "${session[@]}" --headless >"$work/perf.out" 2>&1 &
recorder=$!
for ((waited = 0; waited < 12000; waited++)); do
  grep -q "^\[BENCH\]" "$work/perf.out" 2>/dev/null && break
  kill -0 $recorder 2>/dev/null || break
  sleep 0.05
done
kill -TERM $(pgrep -P $recorder) 2>/dev/null || true
wait $recorder 2>/dev/null || true
# The window's samples: from its wall time before the last sample, which the end of the run follows by
# no more than the wait above.
window=$(sed -n 's/^\[BENCH\].* wall_ms=\([0-9.]*\) .*/\1/p' "$work/perf.out" | head -1)
last=$(perf report -i "$work/perf.data" --header-only 2>/dev/null | sed -n 's/^# time of last sample : //p')
range=()
if [[ -n $window && -n $last ]]; then
  range=(--time "$(python3 -c 'import sys; print(f"{float(sys.argv[1]) - float(sys.argv[2]) / 1000:.6f},")' \
    "$last" "$window")")
fi
if ! perf report -i "$work/perf.data" "${range[@]}" --no-children --sort sym --stdio >"$work/perf.txt" \
  2>/dev/null || ! grep -q "%" "$work/perf.txt"; then
  echo "  where the time goes: perf recorded no samples"
  exit 0
fi
samples=$(sed -n 's/^# Samples: \([^ ]*\) .*/\1/p' "$work/perf.txt" | head -1)
python3 - "$work/perf.txt" "$perf_frames" "$first" "$perf_rate" "$samples" <<'EOF'
import re, sys

# The main groups, by the names of the functions the samples fall in; the first match wins.
groups = [
    # The generated code's out-of-line helpers (loads, stores, fetch misses, flushes) are its own time.
    ("generated code", r"^(VideDOZU_func_|func_|psx_gen_)"),
    ("dispatcher", r"psx_dispatch|dispatch_impl|dirty_ram_dispatch"),
    # Every function that decides when the devices run and brings them up to date: the cycle windows and
    # deadlines (the devices' posts of their next events among them), the event service, the interrupt
    # controller's steps and the root counters' own counting. Not the CPU's interrupt check
    # (psx_check_interrupts_at), which delivers what the devices raised.
    ("device scheduling", r"psx_devices_|devices_service|nearest_event|devices_synced_at|sampler_idle_at|"
                          r"devices_quiet_until|take_cycle_sample|frozen_deadline|device_deadline|"
                          r"_post_deadline|post_drive_deadline|cycles_to_|advance_cycles|service_scheduled|"
                          r"device_step|(^|::)timers_|(^|::)interrupts_|psx_spu_sample_event|"
                          r"(^|::)(post_timers|post_vblank|count_cycles|count_ticks|count_value|count_uncounted|"
                          r"value_counted_on|plan_counter|plan_waiting|plan_read|irq_event|periodic_cycles|"
                          r"slot_cycles)\b"),
    ("instruction cache and load timing", r"icache|psx_cyc_"),
    ("GPU and renderer", r"gpu_|gp0|sw_|raster|walk_triangle|vram"),
    ("SPU", r"spu_|reverb|adsr|gauss"),
    ("bus and I/O registers", r"mmio_|bus_|psx_mem|cdrom_|dma_|sio_"),
]
shares = {name: 0.0 for name, _ in groups}
other = 0.0
for line in open(sys.argv[1]):
    m = re.match(r"\s*([0-9.]+)%\s+\[\.\]\s+(.*)", line)
    if not m:
        continue
    share, name = float(m.group(1)), m.group(2)
    for group, pattern in groups:
        if re.search(pattern, name):
            shares[group] += share
            break
    else:
        other += share
frames, first, rate, samples = sys.argv[2:6]
print(f"  where the time goes (perf, {samples} cpu-clock samples at {rate} Hz of one run, {frames} frames from "
      f"frame {first}):")
for group, _ in groups:
    print(f"    {group}: {shares[group]:.1f} %")
print(f"    the rest: {other:.1f} %")
EOF

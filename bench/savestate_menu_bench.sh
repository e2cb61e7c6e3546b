#!/usr/bin/env bash
# What a paused game costs while the save-state menu is open and nobody presses anything: the shipped
# BIOS's boot shell in a window under Xvfb, as a user starts it, with each renderer. Once the game has run
# for a few seconds, F7 is pressed as a player presses it (a key event of the X server, made through its
# XTest extension); once the menu's panel stands on the window, the process's CPU time is taken over the
# next KV_BENCH_IDLE seconds (default 10), then the run is ended with SIGTERM.
#   bench/savestate_menu_bench.sh [build]
# KV_BENCH_RENDERERS (default "software opengl") names the renderers; KV_BENCH_CPUS (default 2) the CPUs
# the session is pinned to. Prints, for each renderer, "<renderer>: menu_cpu_seconds=<s> over <n> s
# (<share> % of a core)", and the same for the running game in the seconds before the menu opened.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
idle=${KV_BENCH_IDLE:-10}
cpus=${KV_BENCH_CPUS:-2}
renderers=${KV_BENCH_RENDERERS:-software opengl}
program=$(cd "$build" 2>/dev/null && pwd -P || true)/Kelvarion
[[ -x $program ]] || { echo "savestate_menu_bench.sh: no $build/Kelvarion; build it first" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "savestate_menu_bench.sh: xvfb-run is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for renderer in $renderers; do
  mkdir -p "$work/$renderer"
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" python3 - "$program" "$work/$renderer" "$renderer" \
    "$cpus" "$idle" <<'EOF'
import ctypes, os, signal, subprocess, sys, time

program, folder, renderer, cpus, idle = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])
tick = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


# The few calls of Xlib and XTest the player's key press takes: the pointer moved onto the window, the
# focus following it, and F7 down and up as the server's own events.
x11 = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("savestate_menu_bench.sh: cannot open the X server's display")
root = x11.XDefaultRootWindow(display)
# The window opens at 640 x 480 in the middle of the 1280 x 1024 screen.
left, top = (1280 - 640) // 2, (1024 - 480) // 2


def pixel(x, y):
    image = x11.XGetImage(display, root, left + x, top + y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    data = ctypes.cast(image, ctypes.POINTER(XImage)).contents.data
    return data[2] << 16 | data[1] << 8 | data[0]


def press(keysym):
    xtest.XTestFakeMotionEvent(display, -1, left + 320, top + 240, 0)
    x11.XSetInputFocus(display, 1, 2, 0)  # PointerRoot, RevertToPointerRoot, CurrentTime
    code = x11.XKeysymToKeycode(display, keysym)
    xtest.XTestFakeKeyEvent(display, code, 1, 0)
    x11.XSync(display, 0)
    time.sleep(0.1)
    xtest.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)


session = subprocess.Popen(["taskset", "-c", cpus, program, "--no-launcher", "--memcard-dir", folder,
                            "--renderer", renderer], cwd=folder, stdout=open(os.path.join(folder, "out"), "w"),
                           stderr=subprocess.STDOUT)
try:
    time.sleep(4)  # the shell's start: the window, the BIOS's first frames
    before, t0 = cpu_seconds(session.pid), time.monotonic()
    time.sleep(3)
    game = (cpu_seconds(session.pid) - before) / (time.monotonic() - t0)
    # The panel's title band, right of its key hint, once the menu stands.
    band = 0x171B25
    for attempt in range(3):
        press(0xFFC4)  # F7
        for _ in range(40):
            if pixel(620, 8) == band:
                break
            time.sleep(0.05)
        if pixel(620, 8) == band:
            break
    else:
        sys.exit(f"savestate_menu_bench.sh ({renderer}): the save-state menu did not open "
                 f"(pixel 0x{pixel(620, 8) or 0:06X})")
    time.sleep(1)  # the menu's first draws
    before, t0 = cpu_seconds(session.pid), time.monotonic()
    time.sleep(idle)
    used, span = cpu_seconds(session.pid) - before, time.monotonic() - t0
    still_open = pixel(620, 8) == band
    print(f"{renderer}: menu_cpu_seconds={used:.3f} over {span:.1f} s ({used / span * 100:.1f} % of a core)"
          f"{'' if still_open else ' (the menu closed meanwhile)'}")
    print(f"{renderer}: the running game before it: {game * 100:.1f} % of a core")
finally:
    session.send_signal(signal.SIGTERM)
    try:
        session.wait(10)
    except subprocess.TimeoutExpired:
        session.kill()
EOF
done

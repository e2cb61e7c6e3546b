"""Progress as one JSON object a line on standard output: {"event":"phase","phase":...,"message":...,
"pct":...}, {"event":"log",...}, {"event":"error",...} and a closing {"event":"result",...}. Keys and
values are written with no blanks around the colons, so that a reader that looks for the exact key
texts finds them."""

import json
import sys



def _line(obj, stream):
    stream.write(json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n")
    stream.flush()


class Progress:
    def __init__(self, stream=None):
        self.stream = stream or sys.stdout
        self.quiet = False

    def phase(self, phase, message, pct):
        if self.quiet:
            return
        _line({"event": "phase", "phase": phase, "message": message,
               "pct": round(pct, 3)}, self.stream)

    def log(self, message):
        if self.quiet:
            return
        _line({"event": "log", "message": message}, self.stream)

    def error(self, message):
        _line({"event": "error", "message": message}, self.stream)

    def result(self, message, **extra):
        obj = {"event": "result", "message": message}
        obj.update(extra)
        _line(obj, self.stream)

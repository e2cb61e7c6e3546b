"""A toolchain feed on the loopback interface for the code-generation host's tests.

    toolchain_feed_server.py FOLDER

Serves the files of FOLDER and prints the port it listens on (127.0.0.1, a free port) as its first line.
The first path segments choose the answer, so one server serves every case of a test:

    /api/TAG/repos/SLUG/releases/latest                the release record {"tag_name": TAG}; TAG "none": 404
    /web/MODE/TAG/SLUG/releases/latest                 a redirect to .../releases/tag/TAG
    /web/MODE/TAG/SLUG/releases/latest/download/FILE   a redirect to /files/MODE/FILE
    /files/MODE/FILE                                   FILE as MODE says:
        good       the bytes, with their length
        corrupt    one byte changed
        oversized  1 KiB more than the file, with that length declared
        undeclared 1 KiB more than the file, no length declared (the connection's end ends it)
        stalled    half the bytes, then nothing for a minute
TAG is URL-quoted ("1.0.14%20beta").
"""

import http.server
import json
import os
import sys
import time
import urllib.parse

FOLDER = sys.argv[1]


class Feed(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def redirect(self, location):
        self.answer(302, headers=(("Location", location),))

    def serve_file(self, mode, name):
        path = os.path.join(FOLDER, os.path.basename(name))
        if not os.path.isfile(path):
            return self.answer(404)
        with open(path, "rb") as f:
            data = f.read()
        if mode == "corrupt":
            middle = len(data) // 2
            data = data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]
        if mode in ("oversized", "undeclared"):
            data += b"x" * 1024
        if mode == "undeclared":
            return self.answer(200, data, length=False)
        if mode == "stalled":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(60)
            return None
        return self.answer(200, data)

    def do_GET(self):
        parts = [urllib.parse.unquote(p) for p in self.path.split("?")[0].split("/")[1:]]
        if len(parts) >= 2 and parts[0] == "api":
            tag = parts[1]
            if tag == "none" or parts[-2:] != ["releases", "latest"]:
                return self.answer(404)
            return self.answer(200, json.dumps({"url": "x", "tag_name": tag}).encode(),
                               (("Content-Type", "application/json"),))
        if len(parts) >= 3 and parts[0] == "web":
            mode, tag, rest = parts[1], parts[2], parts[3:]
            prefix = "/".join(urllib.parse.quote(p) for p in parts[:3])
            if rest[-2:] == ["releases", "latest"]:
                slug = "/".join(urllib.parse.quote(p) for p in rest[:-2])
                return self.redirect("/%s/%s/releases/tag/%s" % (prefix, slug, urllib.parse.quote(tag)))
            if len(rest) >= 3 and rest[-3:-1] == ["latest", "download"]:
                return self.redirect("/files/%s/%s" % (urllib.parse.quote(mode), urllib.parse.quote(rest[-1])))
            if "tag" in rest:
                return self.answer(200, b"release page")
            return self.answer(404)
        if len(parts) == 3 and parts[0] == "files":
            return self.serve_file(parts[1], parts[2])
        return self.answer(404)

    do_HEAD = do_GET


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

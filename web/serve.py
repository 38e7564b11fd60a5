#!/usr/bin/env python3
"""Serves a directory on 127.0.0.1 with the headers a threaded page needs.

Usage: serve.py DIRECTORY [PORT]   (PORT 0 or absent: any free port)
Prints the page's address on its first line, then serves until stopped.

Text, scripts and WebAssembly go gzip-compressed to a browser that takes
it. A file asked for with the build's name (FILE?v=BUILD, as the page asks
for every file of its build) may be kept by the browser for good, since
another build has another name; any other answer is checked with the
server each time it is used (its ETag, then 304 Not Modified).
With SMIRREL_SERVE_LOG set, each answer is written to standard error as
"PATH STATUS BYTES", BYTES being those of its body as sent.
"""
import email.utils
import functools
import gzip
import hashlib
import http.server
import os
import sys
import threading
import urllib.parse

# What is worth compressing: everything but the pictures, which are.
COMPRESSED = {".html", ".css", ".js", ".mjs", ".json", ".webmanifest", ".wasm", ".svg", ".txt"}
LOG = bool(os.environ.get("SMIRREL_SERVE_LOG"))


class Compressed:
    """Each file's gzip form, made once for each version of it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.made = {}

    def of(self, path, stat, body):
        key = (path, stat.st_mtime_ns, stat.st_size)
        with self.lock:
            if key not in self.made:
                self.made[key] = gzip.compress(body, compresslevel=9, mtime=0)
            return self.made[key]


class Handler(http.server.SimpleHTTPRequestHandler):
    # Keep-alive: a page's files come over a few connections.
    protocol_version = "HTTP/1.1"
    compressed = Compressed()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?")[0].endswith("/"):
                return super().send_head()  # the redirect to the folder
            path = os.path.join(path, "index.html")
        try:
            with open(path, "rb") as file:
                stat = os.fstat(file.fileno())
                body = file.read()
        except OSError:
            self.send_error(404, "File not found")
            return None
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        extension = os.path.splitext(path)[1].lower()
        encoding = None
        if extension in COMPRESSED and "gzip" in self.headers.get("Accept-Encoding", ""):
            encoding = "gzip"
            body = self.compressed.of(path, stat, body)
        tag = '"%s%s"' % (hashlib.sha256(body).hexdigest()[:32], "-gz" if encoding else "")
        if tag in [t.strip() for t in self.headers.get("If-None-Match", "").split(",")]:
            self.send_response(304)
            self.send_caching(query)
            self.send_header("ETag", tag)
            self.end_headers()
            return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True))
        self.send_header("ETag", tag)
        self.send_caching(query)
        self.end_headers()
        self.sent = len(body)
        return _Body(body)

    def send_caching(self, query):
        if "v" in query:
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        else:
            self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")

    # SharedArrayBuffer is only there for a cross-origin isolated page.
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def do_GET(self):
        self.sent = 0
        super().do_GET()
        if LOG:
            sys.stderr.write(f"{self.path} {self.status} {self.sent}\n")
            sys.stderr.flush()

    def send_response(self, code, message=None):
        self.status = code
        super().send_response(code, message)

    def log_message(self, format, *args):
        pass


class _Body:
    """The body send_head hands to copyfile, as a file would be."""

    def __init__(self, body):
        self.body = body
        self.done = False

    def read(self, size=-1):
        if self.done:
            return b""
        self.done = True
        return self.body

    def close(self):
        pass


Handler.extensions_map = {**Handler.extensions_map, ".wasm": "application/wasm",
                          ".js": "text/javascript", ".webmanifest": "application/manifest+json"}


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 0
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()

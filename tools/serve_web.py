#!/usr/bin/env python3
"""Serves the built web page (one folder, no listings) to browsers.

Usage: serve_web.py FOLDER [--host ADDRESS] [--port N]
Only the files directly inside FOLDER are served; everything else, directories included,
is 404. Files go out gzipped to browsers that accept it, with the types browsers need
(application/wasm above all, or WebAssembly cannot stream), and with an ETag: a browser
revalidates every file (no-cache) and an unchanged one costs a 304 without its body.
A file the build left precompressed beside it (NAME.gz, webhost/precompress.cmake) goes out
as that .gz; the .gz files themselves are never served under their own names.
"""
import argparse
import gzip
import hashlib
import http.server
import os
import subprocess
import sys
import threading
import zlib

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".webmanifest": "application/manifest+json",
    ".ogg": "audio/ogg",
}


class PageHandler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.1: Chromium takes an ETag as a validator only from a 1.1 answer. Under 1.0 it kept
    # no copy of any file, and the service worker downloaded the whole page again.
    protocol_version = "HTTP/1.1"
    folder = "."
    quiet = False
    _zipped = {}
    _lock = threading.Lock()

    def log_message(self, form, *args):
        if not self.quiet:
            sys.stderr.write("serve: " + (form % args) + "\n")

    def _file(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        name = "index.html" if path == "/" else path[1:]
        # One level only: no folders, no parent references, no hidden files.
        if not name or "/" in name or "\\" in name or name.startswith("."):
            return None
        full = os.path.join(self.folder, name)
        if not os.path.isfile(full) or os.path.splitext(name)[1] not in TYPES:
            return None
        return full

    def _body(self, full):
        """The bytes to send, their encoding and their ETag, kept while the file is unchanged."""
        zipped = "gzip" in self.headers.get("Accept-Encoding", "")
        packed = full + ".gz"
        packed_time = os.stat(packed).st_mtime_ns if zipped and os.path.isfile(packed) else None
        key = (full, os.stat(full).st_mtime_ns, zipped, packed_time)
        with self._lock:
            kept = self._zipped.get(key)
        if kept is None:
            with open(full, "rb") as f:
                data = f.read()
            tag = hashlib.sha256(data).hexdigest()[:20]
            if zipped:
                body = self._packed(packed, data) if packed_time else None
                if body is None:
                    body = gzip.compress(data, 9, mtime=0)
                kept = (body, "gzip", '"%s-gz"' % tag)
            else:
                kept = (data, None, '"%s"' % tag)
            with self._lock:
                self._zipped[key] = kept
        return kept

    @staticmethod
    def _packed(packed, data):
        """The build's NAME.gz (zopfli, smaller than gzip -9) if it holds the file as it is
        now: one left from before the file changed is not sent."""
        with open(packed, "rb") as f:
            body = f.read()
        try:
            return body if gzip.decompress(body) == data else None
        except (OSError, EOFError, zlib.error):
            return None

    def _answer(self, with_body):
        full = self._file()
        if full is None:
            self.send_error(404, "Not found")
            return
        body, encoding, tag = self._body(full)
        matches = self.headers.get("If-None-Match", "")
        fresh = tag in [t.strip() for t in matches.split(",")] or matches.strip() == "*"
        self.send_response(304 if fresh else 200)
        self.send_header("ETag", tag)
        # Always asked again, so a new build shows at once; a 304 costs only the question.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        if fresh:
            self.end_headers()
            return
        self.send_header("Content-Type", TYPES[os.path.splitext(full)[1]])
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Content-Type-Options", "nosniff")
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)


def main():
    parser = argparse.ArgumentParser(description="Serve the web build of Hoplark.")
    parser.add_argument("folder")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1: this machine only)")
    parser.add_argument("--port", type=int, default=8080, help="port (default 8080; 0: any free one)")
    parser.add_argument("--quiet", action="store_true", help="no request log")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit("serve: %s has no index.html: build the page first" % args.folder)
    PageHandler.folder = os.path.abspath(args.folder)
    PageHandler.quiet = args.quiet
    try:
        server = http.server.ThreadingHTTPServer((args.host, args.port), PageHandler)
    except OSError as e:
        sys.exit("serve: cannot listen on %s:%d: %s" % (args.host, args.port, e.strerror))
    shown = "127.0.0.1" if args.host in ("127.0.0.1", "localhost") else args.host
    if args.host in ("0.0.0.0", "::"):
        # Every network: name one a phone can open, not the wildcard.
        try:
            shown = subprocess.run(["hostname", "-I"], capture_output=True, text=True,
                                   check=True).stdout.split()[0]
        except (OSError, subprocess.CalledProcessError, IndexError):
            pass
    # The bound port, so a caller asking for any free one (--port 0) learns which it got.
    port = server.server_address[1]
    print("Hoplark is served at http://%s:%d/ (Ctrl-C stops)" % (shown, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

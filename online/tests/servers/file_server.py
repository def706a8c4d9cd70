#!/usr/bin/env python3
"""Serves a directory over HTTP/1.0 on 127.0.0.1 for the online tests.

Python's own http.server does the serving; the one addition is that request
targets in absolute form ("http://host/path", as the updater download sends them)
are reduced to their path. Every request line and Host header is appended to the
log file so a test can check what the client sent.
"""
import argparse
import functools
import http.server
import sys
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None

    def parse_request(self):
        if not super().parse_request():
            return False
        with open(self.log_path, "a", encoding="latin-1") as log:
            log.write("%s|%s\n" % (self.requestline, self.headers.get("Host", "")))
        if self.path.lower().startswith("http://"):
            parts = urllib.parse.urlsplit(self.path)
            self.path = parts.path or "/"
        return True

    def log_message(self, format, *args):  # keep test output quiet
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--directory", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    Handler.log_path = options.log
    handler = functools.partial(Handler, directory=options.directory)
    server = http.server.HTTPServer(("127.0.0.1", options.port), handler)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

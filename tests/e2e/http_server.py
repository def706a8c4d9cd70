#!/usr/bin/env python3
"""The project's web server as the installer sees it, on 127.0.0.1 only.

Serves the files below --root over HTTP/1.0 with a Content-Length, accepts the
absolute request targets the updater download sends ("http://host/files/..."),
logs every request line to --log, writes its port to --port-file, and stops by
itself after --lifetime seconds so that no run can leave it behind.
"""
import argparse
import http.server
import os
import sys
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    root = "."
    log_path = None

    def do_GET(self):  # noqa: N802 (the standard library's name)
        target = self.path
        if "://" in target:  # absolute form: keep only the path
            target = urllib.parse.urlsplit(target).path or "/"
        parts = [p for p in target.split("/") if p not in ("", ".", "..")]
        path = os.path.join(self.root, *parts)
        status = 404
        body = b"not found\n"
        if parts and os.path.isfile(path):
            with open(path, "rb") as f:
                body = f.read()
            status = 200
        with open(self.log_path, "a") as log:
            log.write("%s %s %d\n" % (self.command, self.path, status))
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):  # requests go to --log instead
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    Handler.root = args.root
    Handler.log_path = args.log
    open(args.log, "a").close()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(args.port_file + ".tmp", args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A loopback HTTP server for the update tests.

usage: update_test_server.py DIR PORT [CERT KEY]   (PORT 0 picks a free one; with CERT and
KEY it speaks HTTPS)

Prints "listening PORT" once bound. Every request is appended to DIR/requests.jsonl
(method, raw path with query, headers in order, body length) before it is answered.
Answers come from DIR/routes.json, read at each request: a map from path (without the
query) to {"status", "body" or "body_file", "content_type", "headers", "declared_length"}
and, to play a bad server:
  "stall_before": seconds to wait before answering at all,
  "stall_after": seconds to wait after the headers and the body, before closing,
  "filler": bytes of filler sent as the body, in pieces (after "body", if any),
  "no_length": true to send no Content-Length (the body ends when the connection closes).
Unknown paths get an empty 404. Requests are answered on threads of their own, so a
stalled one holds no other.
"""
import json
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root = sys.argv[1]
port = int(sys.argv[2])


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body_in = self.rfile.read(length) if length > 0 else b""
        with open(os.path.join(root, "requests.jsonl"), "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()],
                                  "body_length": len(body_in)}) + "\n")
        try:
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(self.path.split("?", 1)[0], {"status": 404, "body": ""})
        time.sleep(route.get("stall_before", 0))
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        filler = route.get("filler", 0)
        status = route["status"]
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Type", route.get("content_type", "application/octet-stream"))
            if not route.get("no_length"):
                self.send_header("Content-Length", str(route.get("declared_length", len(body) + filler)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)
            piece = b"x" * 65536
            while filler > 0:
                self.wfile.write(piece[:filler])
                filler -= len(piece)
        self.wfile.flush()
        time.sleep(route.get("stall_after", 0))

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up and closed the connection is expected here


server = Server(("127.0.0.1", port), Handler)
if len(sys.argv) == 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("listening", server.server_address[1], flush=True)
server.serve_forever()

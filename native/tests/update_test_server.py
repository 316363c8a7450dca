#!/usr/bin/env python3
"""A loopback HTTP server for the update tests.

usage: update_test_server.py DIR PORT   (PORT 0 picks a free one)

Prints "listening PORT" once bound. Every request is appended to DIR/requests.jsonl
(method, raw path with query, headers in order, body length) before it is answered.
Answers come from DIR/routes.json, read at each request: a map from path (without the
query) to {"status", "body" or "body_file", "content_type", "headers", "declared_length"}.
Unknown paths get an empty 404.
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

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
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        status = route["status"]
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Type", route.get("content_type", "application/octet-stream"))
            self.send_header("Content-Length", str(route.get("declared_length", len(body))))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", port), Handler)
print("listening", server.server_address[1], flush=True)
server.serve_forever()

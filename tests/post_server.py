#!/usr/bin/env python3
"""A receiver of records for the tests, on the loopback address only.

    post_server.py --store FILE [--port N] [--tls CERT KEY] [--delay SECONDS]
                   [--plan ANSWER,ANSWER,...]

Prints its port on the first line of standard output, then serves until it
is ended. Every POST whose answer is 2xx is stored by its Idempotency-Key in
FILE, one JSON line per key the first time it arrives; a key seen again is
answered as planned and not stored twice. The store is read back at start,
so that a test can stop the server and start it again on the same port.
Every attempt, whatever its answer, is appended to FILE.attempts.

The plan gives the answers of the first POSTs in turn, then 200 for the
rest: a status (500, 400, 429, 401...), "stall" (neither stored nor
answered) or "stall-stored" (stored, then never answered).
"""

import argparse
import json
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
keys = set()
never = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        key = self.headers.get("Idempotency-Key", "")
        entry = {
            "key": key,
            "path": self.path,
            "authorization": self.headers.get("Authorization", ""),
            "content_type": self.headers.get("Content-Type", ""),
            "body": body,
            "time": time.time(),
        }
        with lock:
            step = plan.pop(0) if plan else "200"
            stall = step.startswith("stall")
            status = 200 if stall else int(step)
            with open(args.store + ".attempts", "a") as out:
                out.write(json.dumps({"key": key, "time": entry["time"], "answer": step}) + "\n")
            if step != "stall" and status // 100 == 2 and key not in keys:
                keys.add(key)
                with open(args.store, "a") as out:
                    out.write(json.dumps(entry) + "\n")
        if stall:
            never.wait()
            return
        if args.delay:
            time.sleep(args.delay)
        text = "stored" if status // 100 == 2 else "refused %d: " % status + "x" * 2000
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


parser = argparse.ArgumentParser()
parser.add_argument("--store", required=True)
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
parser.add_argument("--delay", type=float, default=0.0)
parser.add_argument("--plan", default="")
args = parser.parse_args()
plan = [step for step in args.plan.split(",") if step]

try:
    with open(args.store) as stored:
        for line in stored:
            keys.add(json.loads(line)["key"])
except FileNotFoundError:
    pass

ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
if args.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls[0], args.tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()

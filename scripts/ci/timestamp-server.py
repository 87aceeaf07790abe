#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server, for tests only (no network needed):

    scripts/ci/timestamp-server.py DIR

Makes a throw-away time-stamping certificate in DIR (tsa.pem; its key is
encrypted with a random password that only this process knows), listens on
127.0.0.1 on a free port and writes that port to DIR/port once it takes
requests. Each HTTP POST of an application/timestamp-query is answered by
`openssl ts -reply` with an application/timestamp-reply; a query POSTed to
/silent is read and never answered (a server that hangs), until the client
goes. One line on the standard error per request. Runs until it is killed.
"""

import http.server
import os
import secrets
import subprocess
import sys
import tempfile
import threading

# A time-stamp query is a hash and a few fields: a few hundred bytes.
MAX_QUERY_BYTES = 64 * 1024

CONFIG = """\
[tsa]
default_tsa = test_tsa

[test_tsa]
dir = {dir}
serial = $dir/serial
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa-key.pem
signer_digest = sha256
# A policy made up for tests; a real authority names its own.
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(args, password):
    """Runs openssl with ARGS, "fd:PASSWORD" among them standing for a pipe
    that carries PASSWORD (never on a command line); returns the finished
    process."""
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, password.encode() + b"\n")
        os.close(write_end)
        write_end = None
        args = [a.replace("fd:PASSWORD", "fd:%d" % read_end) for a in args]
        return subprocess.run(
            ["openssl"] + args, capture_output=True, pass_fds=(read_end,)
        )
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


class Authority:
    def __init__(self, directory):
        self.dir = os.path.abspath(directory)
        self.password = secrets.token_urlsafe(18)
        made = openssl(
            [
                "req", "-x509", "-newkey", "rsa:2048", "-days", "2",
                "-keyout", os.path.join(self.dir, "tsa-key.pem"), "-passout", "fd:PASSWORD",
                "-out", os.path.join(self.dir, "tsa.pem"),
                "-subj", "/CN=Vantrel Tool test time stamps/O=Vantrel",
                "-addext", "extendedKeyUsage=critical,timeStamping",
                "-addext", "keyUsage=critical,digitalSignature",
            ],
            self.password,
        )
        if made.returncode != 0:
            raise RuntimeError("cannot make the certificate: " + made.stderr.decode(errors="replace"))
        with open(os.path.join(self.dir, "serial"), "w") as f:
            f.write("01\n")
        self.config = os.path.join(self.dir, "tsa.cnf")
        # openssl counts the serial numbers up in a file: one reply at a time.
        self.lock = threading.Lock()
        with open(self.config, "w") as f:
            f.write(CONFIG.format(dir=self.dir))

    def reply(self, query):
        """The DER time-stamp reply to QUERY, or raises with openssl's words."""
        with self.lock, tempfile.TemporaryDirectory(dir=self.dir) as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            done = openssl(
                [
                    "ts", "-reply", "-config", self.config, "-queryfile", query_file,
                    "-passin", "fd:PASSWORD", "-out", reply_file,
                ],
                self.password,
            )
            if done.returncode != 0 or not os.path.exists(reply_file):
                raise ValueError(done.stderr.decode(errors="replace").strip())
            with open(reply_file, "rb") as f:
                return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    authority = None

    def refuse(self, status, why):
        body = (why + "\n").encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if self.headers.get_content_type() != "application/timestamp-query":
            return self.refuse(415, "only application/timestamp-query is taken")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return self.refuse(411, "the query needs a Content-Length")
        if length <= 0 or length > MAX_QUERY_BYTES:
            return self.refuse(413, "a query of %d bytes is not a time-stamp query" % length)
        query = self.rfile.read(length)
        if self.path == "/silent":
            self.log_message('"%s" not answered', self.requestline)
            while self.rfile.read(1):
                pass
            return
        try:
            body = self.authority.reply(query)
        except ValueError as e:
            return self.refuse(400, "no time stamp: " + str(e))
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("timestamp-server: %s %s\n" % (self.address_string(), format % args))
        sys.stderr.flush()


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.stderr.write("usage: timestamp-server.py DIR (an existing folder)\n")
        return 2
    Handler.authority = Authority(sys.argv[1])
    # A thread per request, so that a silent one holds up no other.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    # Written whole, then renamed: whoever waits for the file reads a port.
    port_file = os.path.join(Handler.authority.dir, "port")
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % port)
    os.replace(port_file + ".new", port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

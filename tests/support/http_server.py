"""The loopback HTTP(S) server of the tests: serves a folder as `python3 -m http.server` does,
and answers the paths that rules.json names the way a test asks, also as a misbehaving
server would. The rules are read afresh for every request, so a test may change them while
the server runs.

    http_server.py ROOT RULES_JSON HOST [TLS_KIND]

rules.json maps a request path ("/kortel/download/version.txt") to a rule:

    {"redirect": LOCATION, "status": 302}  a redirect, with an empty body
    {"size": N, "length": true, "fill": T} N bytes of the text T repeated ("x" by default),
                                           announced in Content-Length or not
    {"endless": true, "fill": T}           the same without end and without a length

With TLS_KIND ("loopback", see make_certificates.py) the server speaks HTTPS under a
certificate of a test authority written beside rules.json as ca.pem.
Prints "PORT <n>" once it listens.
"""

import http.server
import json
import os
import ssl
import sys

ROOT, RULES, HOST = sys.argv[1], sys.argv[2], sys.argv[3]
TLS_KIND = sys.argv[4] if len(sys.argv) > 4 else None


def rules():
    try:
        with open(RULES, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))

    def do_GET(self):
        rule = rules().get(self.path.split("?")[0])
        if rule is None:
            return super().do_GET()
        fill = rule.get("fill", "x").encode("utf-8")
        chunk = fill * (65536 // len(fill) + 1)
        try:
            if "redirect" in rule:
                self.send_response(rule.get("status", 302))
                self.send_header("Location", rule["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif rule.get("endless"):
                self.send_response(200)
                self.end_headers()
                while True:
                    self.wfile.write(chunk)
            else:
                size = rule["size"]
                self.send_response(200)
                if rule.get("length", True):
                    self.send_header("Content-Length", str(size))
                self.end_headers()
                while size > 0:
                    self.wfile.write(chunk[:size])
                    size -= min(size, len(chunk))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up, as it should


def main():
    server = http.server.ThreadingHTTPServer((HOST, 0), Handler)
    server.daemon_threads = True
    if TLS_KIND:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_certificates
        certificate = make_certificates.make(os.path.dirname(RULES), TLS_KIND)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An FTP server on loopback for the tests (pyftpdlib).

    ftp_server.py CONFIG_JSON COMMAND_LOG HOST

Binds HOST (127.0.0.1 or ::1) on a port the system picks and writes "PORT <n>" to standard
output. Everything else comes from CONFIG_JSON, read afresh for every command so that a
test can change it while the server runs (users and their passwords are there, never on
the command line):

    {"root": "/served/folder", "encoding": "cp1251",
     "users": [{"login": "...", "password": "..."}],
     "refuse_size": ["name", ...],   # SIZE of these arguments is answered with 550
     "drop_on": ["NLST", ...],       # these commands close the connection without a reply
     "refuse_rename_onto_existing": true,  # RNTO onto an existing name gets 550
     "replies": [{"id": 1, "command": "STOR", "from": 3, "reply": "553 ..."}],
                                     # the from-th and later such commands get the reply
     "max_connections": 1,           # more open connections are refused with 421
     "stall": ["name", ...],         # RETR sends the first 64 KiB, then nothing; STOR takes
                                     # nothing (the connections stay open)
     "trickle": {"name": [bytes, ms]},  # RETR sends this many bytes every ms milliseconds
     "idle_timeout_ms": 1500,        # so long without a command closes a new connection
     "log_transfers": true}          # each file transfer adds "<transfer> STOR|RETR <bytes>"

Each received command is appended to COMMAND_LOG as "<session>\t<command line>" (the
argument of PASS masked), each new connection as "<session>\t<connect>", and each
connection closed by a drop rule as "<session>\t<dropped>" once it is closed.
"""

import asynchat
import json
import logging
import os
import select
import socket
import sys
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import FilesystemError
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_FTPHandler, _strerror
from pyftpdlib.servers import FTPServer

CONFIG_PATH, LOG_PATH, HOST = sys.argv[1], sys.argv[2], sys.argv[3]


def config():
    with open(CONFIG_PATH, encoding="utf-8") as f:
        return json.load(f)


def log(session, text):
    with open(LOG_PATH, "a", encoding="utf-8") as f:
        f.write("%d\t%s\n" % (session, text))


class Authorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        for user in config()["users"]:
            if user["login"] == username and user["password"] == password:
                return
        raise AuthenticationFailed("Authentication failed.")

    def has_user(self, username):
        return any(u["login"] == username for u in config()["users"])

    def get_home_dir(self, username):
        return config()["root"]

    def has_perm(self, username, perm, path=None):
        return True

    def get_perms(self, username):
        return "elradfmwMT"

    def get_msg_login(self, username):
        return "Welcome."

    def get_msg_quit(self, username):
        return "Goodbye."


class PacedProducer:
    """A file sent in pieces with a pause before each but the first (a trickle), or its first
    64 KiB and then nothing until the client goes (a stall). The pauses hold the server's
    one thread, which the tests can afford: their client waits on this transfer alone."""

    def __init__(self, handler, file, trickle):
        self.handler = handler
        self.file = file
        self.piece, self.pause_ms = trickle if trickle else (65536, None)
        self.started = False

    def more(self):
        if self.started:
            if self.pause_ms is None:
                self.wait_for_the_client_to_go()
                return b""
            time.sleep(self.pause_ms / 1000)
        self.started = True
        data = self.file.read(self.piece)
        if not data:
            self.file.close()
        return data

    def wait_for_the_client_to_go(self):
        channel = self.handler.data_channel
        deadline = time.monotonic() + 20
        while channel is not None and time.monotonic() < deadline:
            if select.select([channel.socket], [], [], 0.05)[0]:
                break
        self.file.close()


class DamagingProducer:
    """A file sent whole but with one byte of its middle changed, as a faulty line or
    someone on the way of a plain connection would change it."""

    def __init__(self, data):
        self.data = bytearray(data)
        if self.data:
            self.data[len(self.data) // 2] ^= 0x01

    def more(self):
        data, self.data = bytes(self.data), b""
        return data


class StallingDtp(DTPHandler):
    """Takes nothing of an upload to a name the configuration stalls."""

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        name = os.path.basename(getattr(self.file_obj, "name", ""))
        if cmd == "STOR" and name in config().get("stall", []):
            self.modify_ioloop_events(0)


class Behaviour:
    """What the tests ask of the server, for the plain and the TLS handler alike."""
    authorizer = Authorizer()
    auth_failed_timeout = 0
    sessions = 0
    rule_counts = {}  # how many commands each reply rule has seen

    def __init__(self, conn, server, *args, **kwargs):
        # Read before the base class starts its idle timer, and before the server counts
        # this connection against its limit.
        settings = config()
        self.timeout = settings.get("idle_timeout_ms", 0) / 1000 or FTPHandler.timeout
        server.max_cons_per_ip = settings.get("max_connections", 0)
        super().__init__(conn, server, *args, **kwargs)

    def restart_idle_timer(self):
        # The library resets its timer in a way that never fires (its loop then waits for
        # the next event instead): a new timer for every command.
        if self._idler is not None and not self._idler.cancelled:
            self._idler.cancel()
        self._idler = self.ioloop.call_later(self.timeout, self.handle_timeout,
                                             _errback=self.handle_error)

    def on_connect(self):
        Behaviour.sessions += 1
        self.session_number = Behaviour.sessions
        log(self.session_number, "<connect>")

    def on_login(self, username):
        folder = config().get("login_folder")
        if folder:
            self.fs.cwd = folder

    def encoding(self):
        return config().get("encoding", "utf8")

    def decode(self, data):
        return data.decode(self.encoding(), self.unicode_errors)

    def push(self, data):
        asynchat.async_chat.push(self, data.encode(self.encoding(), "replace"))

    def pre_process_command(self, line, cmd, arg):
        shown = line if cmd != "PASS" else "PASS ******"
        log(getattr(self, "session_number", 0), shown)
        settings = config()
        if settings.get("idle_timeout_ms") and self.data_channel is None:
            self.restart_idle_timer()
        if cmd in settings.get("drop_on", []):
            # Closed before it is logged, so that a test that sees the line knows the
            # connection is gone.
            self.close()
            log(getattr(self, "session_number", 0), "<dropped>")
            return
        if cmd == "SIZE" and arg in settings.get("refuse_size", []):
            self.respond("550 SIZE not allowed for this file.")
            return
        for rule in settings.get("replies", []):
            if rule["command"] != cmd:
                continue
            seen = Behaviour.rule_counts.get(rule["id"], 0) + 1
            Behaviour.rule_counts[rule["id"]] = seen
            if seen >= rule["from"]:
                self.respond(rule["reply"])
                return
        super().pre_process_command(line, cmd, arg)

    def _make_eport(self, ip, port):
        if config().get("unreachable_client"):
            probe = socket.socket(socket.AF_INET6 if ":" in ip else socket.AF_INET)
            probe.bind((ip, 0))
            port = probe.getsockname()[1]
            probe.close()  # nothing listens there now
        return super()._make_eport(ip, port)

    def log_transfer(self, cmd, filename, receive, completed, elapsed, bytes):
        if config().get("log_transfers"):
            log(getattr(self, "session_number", 0), "<transfer> %s %d" % (cmd, bytes))
        super().log_transfer(cmd, filename, receive, completed, elapsed, bytes)

    def ftp_RETR(self, file):
        settings = config()
        name = os.path.basename(file)
        if name in settings.get("damage", []):
            try:
                with self.run_as_current_user(self.fs.open, file, "rb") as fd:
                    data = fd.read()
            except (OSError, FilesystemError) as err:
                self.respond("550 %s." % _strerror(err))
                return None
            self.push_dtp_data(DamagingProducer(data), isproducer=True, cmd="RETR")
            return file
        trickle = settings.get("trickle", {}).get(name)
        if not trickle and name not in settings.get("stall", []):
            return super().ftp_RETR(file)
        try:
            fd = self.run_as_current_user(self.fs.open, file, "rb")
        except (OSError, FilesystemError) as err:
            self.respond("550 %s." % _strerror(err))
            return None
        # Without the file object the library would send it with sendfile, unpaced.
        self.push_dtp_data(PacedProducer(self, fd, trickle), isproducer=True, cmd="RETR")
        return file

    def ftp_RNTO(self, path):
        # As some servers do: no rename onto a name that exists.
        if config().get("refuse_rename_onto_existing") and self._rnfr and self.fs.lexists(path):
            self._rnfr = None
            self.respond("550 File exists.")
            return None
        return FTPHandler.ftp_RNTO(self, path)

    def ftp_NLST(self, path):
        # As the library does it, but in the configured code page.
        try:
            if self.fs.isdir(path):
                listing = sorted(self.run_as_current_user(self.fs.listdir, path))
            else:
                self.fs.lstat(path)
                listing = [os.path.basename(path)]
        except (OSError, FilesystemError) as err:
            self.respond("550 %s." % _strerror(err))
            return None
        data = "".join(name + "\r\n" for name in listing)
        self.push_dtp_data(data.encode(self.encoding(), "replace"), cmd="NLST")
        return path


class Handler(Behaviour, FTPHandler):
    dtp_handler = StallingDtp


class TlsHandler(Behaviour, TLS_FTPHandler):
    tls_control_required = True
    tls_data_required = True


def main():
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    handler = Handler
    kind = config().get("tls")
    if kind:
        import make_certificates
        TlsHandler.certfile = make_certificates.make(os.path.dirname(CONFIG_PATH), kind)
        handler = TlsHandler
    server = FTPServer((HOST, 0), handler)
    sys.stdout.write("PORT %d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()

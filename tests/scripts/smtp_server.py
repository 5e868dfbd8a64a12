#!/usr/bin/python3
"""SMTP server for the mail tests (127.0.0.1 only).

Listens on up to three ports: plain, STARTTLS and implicit TLS. Accepts AUTH PLAIN/LOGIN for
the users of a users file (user:password lines), refuses every recipient whose local part
starts with "refuse" with 550, and records each accepted message into the spool folder as
N.eml (the data as received) plus N.json (envelope, TLS and AUTH use, listener). With
--delay-ms each message is answered that much later, as a slow server would. The plain port
offers PIPELINING, the others do not.

Scripted refusals, by the recipient's local part (N attempts of that address, counted across
connections; no digits: once; "ever": every attempt):
  tempN...      RCPT is answered 450;
  datatempN...  the end of the data is answered 451;
  dropN...      the connection is cut at the end of the data, with no answer.
"""
import argparse
import asyncio
import json
import os
import re
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

_counter_lock = threading.Lock()
_attempts = {}


def scripted(address, word):
    """True when this attempt for the address is one the script refuses."""
    m = re.match(word + r"(ever|\d*)", address.split("@", 1)[0].lower())
    if not m:
        return False
    with _counter_lock:
        key = (word, address.lower())
        _attempts[key] = _attempts.get(key, 0) + 1
        seen = _attempts[key]
    return m.group(1) == "ever" or seen <= int(m.group(1) or "1")


def read_users(path):
    users = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if ":" in line:
                    user, password = line.split(":", 1)
                    users[user] = password
    return users


class Authenticator:
    def __init__(self, users_file):
        self.users_file = users_file

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        users = read_users(self.users_file)
        user = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if users.get(user) == password:
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)


class Recorder:
    def __init__(self, spool, listener, delay=0.0, pipelining=False):
        self.spool = spool
        self.listener = listener
        self.delay = delay
        self.pipelining = pipelining

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@", 1)[0].lower()
        if local.startswith("refuse"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        if local.startswith("temp") and scripted(address, "temp"):
            return "450 4.2.1 <%s>: Mailbox busy, try again later" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.delay:
            await asyncio.sleep(self.delay)
        if any(scripted(a, "datatemp") for a in envelope.rcpt_tos):
            return "451 4.3.0 Local problem, try again later"
        if any(scripted(a, "drop") for a in envelope.rcpt_tos):
            server.transport.abort()
            return "250 2.0.0 never read"
        transport = server.transport
        tls = bool(session.ssl) or (transport is not None and transport.get_extra_info("ssl_object") is not None)
        record = {
            "listener": self.listener,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": tls,
            "auth": bool(session.authenticated),
            "auth_user": session.auth_data if session.authenticated else None,
            "ehlo": session.host_name,
        }
        with _counter_lock:
            os.makedirs(self.spool, exist_ok=True)
            n = len([f for f in os.listdir(self.spool) if f.endswith(".json")]) + 1
            name = "%06d-%d" % (n, os.getpid())
            while os.path.exists(os.path.join(self.spool, name + ".json")):
                n += 1
                name = "%06d-%d" % (n, os.getpid())
            with open(os.path.join(self.spool, name + ".eml"), "wb") as f:
                f.write(envelope.original_content or envelope.content)
            tmp = os.path.join(self.spool, name + ".json.tmp")
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(record, f)
            os.rename(tmp, os.path.join(self.spool, name + ".json"))
        return "250 2.0.0 Message accepted"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--plain-port", type=int, default=0)
    p.add_argument("--starttls-port", type=int, default=0)
    p.add_argument("--tls-port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--users", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--ready-file")
    p.add_argument("--delay-ms", type=int, default=0)
    args = p.parse_args()

    ctx = None
    if args.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    auth = Authenticator(args.users)
    servers = []

    def factory(listener, pipelining=False, **kw):
        # decode_data=False keeps the message bytes exactly as sent (after dot-unstuffing).
        return lambda: SMTP(Recorder(args.spool, listener, args.delay_ms / 1000.0, pipelining), hostname="smtp.test",
                            authenticator=auth, decode_data=False, enable_SMTPUTF8=True, **kw)

    if args.plain_port:
        servers.append(loop.run_until_complete(
            loop.create_server(factory("plain", pipelining=True, auth_require_tls=False), "127.0.0.1",
                               args.plain_port)))
    if args.starttls_port:
        servers.append(loop.run_until_complete(
            loop.create_server(factory("starttls", tls_context=ctx, auth_require_tls=True),
                               "127.0.0.1", args.starttls_port)))
    if args.tls_port:
        servers.append(loop.run_until_complete(
            loop.create_server(factory("tls", auth_require_tls=False), "127.0.0.1", args.tls_port, ssl=ctx)))
    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write(str(os.getpid()))
    try:
        loop.run_forever()
    finally:
        for s in servers:
            s.close()


if __name__ == "__main__":
    sys.exit(main())

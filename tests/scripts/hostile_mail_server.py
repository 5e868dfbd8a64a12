#!/usr/bin/python3
"""A POP3 or IMAP server on 127.0.0.1 that misbehaves on purpose, for the mail tests.

Serves a mailbox of --count small messages (any login is accepted). Message --bad behaves as
--mode says:
  endless  its data never ends (sent as fast as the client reads, until it hangs up);
  stall    half of it is sent, then nothing more;
  slow     --size bytes, sent steadily at --rate bytes a second;
  large    announced (POP3 LIST, IMAP literal) and sent as --size bytes;
  mute     (IMAP) no answer at all to the fetch of it;
  drip     one line of it every --interval seconds, for ever (prints "dripping" and creates the
           --mark file, when given, as it starts).
With --mode silent the server accepts connections and never says a word (no greeting), as a
server that hangs does; the protocol does not matter then, so it stands in for SMTP too. With
--silence S it hangs up after S seconds of silence instead of at the end of its lifetime.
With --starttls refuse the server offers STARTTLS (POP3: STLS) and then refuses it.
Prints the port it listens on, then serves until killed or for --lifetime seconds at most.
"""
import argparse
import socketserver
import sys
import threading
import time

ARGS = None


def message(n):
    return ("From: a@example.org\r\nSubject: Mensaje %d\r\n\r\nTexto %d\r\n" % (n, n)).encode()


def filler(size):
    line = b"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n"
    return (line * (size // len(line) + 1))[:size]


def announced_size(n):
    if n == ARGS.bad and ARGS.mode in ("large", "slow"):
        return ARGS.size
    return len(message(n))


def send_body(wfile, n, literal_end=b""):
    """Sends message n as the mode says; False when the connection should end."""
    if n != ARGS.bad or ARGS.mode not in ("endless", "stall", "slow", "large", "drip"):
        wfile.write(message(n) + literal_end)
        return True
    if ARGS.mode == "endless":
        chunk = filler(64 * 1024)
        deadline = time.time() + ARGS.lifetime
        while time.time() < deadline:
            wfile.write(chunk)  # raises once the client has gone
        return False
    if ARGS.mode == "drip":
        print("dripping", flush=True)
        if ARGS.mark:
            open(ARGS.mark, "w").close()
        deadline = time.time() + ARGS.lifetime
        while time.time() < deadline:
            wfile.write(b"Una linea mas.\r\n")  # raises once the client has gone
            wfile.flush()
            time.sleep(ARGS.interval)
        return False
    if ARGS.mode == "stall":
        wfile.write(message(n)[:20])
        wfile.flush()
        time.sleep(ARGS.lifetime)
        return False
    data = filler(ARGS.size)
    if ARGS.mode == "large":
        wfile.write(data + literal_end)
        return True
    step = max(1, ARGS.rate // 20)
    for start in range(0, len(data), step):
        wfile.write(data[start:start + step])
        wfile.flush()
        time.sleep(0.05)
    wfile.write(literal_end)
    return True


def stay_silent():
    time.sleep(ARGS.silence or ARGS.lifetime)


class Pop3(socketserver.StreamRequestHandler):
    def handle(self):
        if ARGS.mode == "silent":
            return stay_silent()
        w = self.wfile
        w.write(b"+OK hostile POP3 ready\r\n")
        while True:
            line = self.rfile.readline(4096)
            if not line:
                return
            words = line.decode("latin-1").strip().split()
            cmd = words[0].upper() if words else ""
            arg = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
            if cmd == "CAPA":
                stls = b"STLS\r\n" if ARGS.starttls == "refuse" else b""
                w.write(b"+OK\r\nUSER\r\nUIDL\r\n" + stls + b".\r\n")
            elif cmd == "STLS":
                w.write(b"-ERR not now\r\n")
            elif cmd == "LIST" and arg == 0:
                w.write(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (n, announced_size(n))
                                              for n in range(1, ARGS.count + 1)) + b".\r\n")
            elif cmd == "UIDL" and arg == 0:
                w.write(b"+OK\r\n" + b"".join(b"%d uid-%d\r\n" % (n, n) for n in range(1, ARGS.count + 1)) + b".\r\n")
            elif cmd == "UIDL":
                w.write(b"+OK %d uid-%d\r\n" % (arg, arg))
            elif cmd == "RETR" and 1 <= arg <= ARGS.count:
                w.write(b"+OK\r\n")
                if not send_body(w, arg):
                    return
                w.write(b"\r\n.\r\n")
            elif cmd == "QUIT":
                w.write(b"+OK bye\r\n")
                return
            else:
                w.write(b"+OK\r\n")
            w.flush()


class Imap(socketserver.StreamRequestHandler):
    def handle(self):
        if ARGS.mode == "silent":
            return stay_silent()
        w = self.wfile
        w.write(b"* OK hostile IMAP ready\r\n")
        while True:
            line = self.rfile.readline(4096)
            if not line:
                return
            words = line.decode("latin-1").strip().split()
            if not words:
                continue
            tag = words[0].encode()
            cmd = " ".join(words[1:3]).upper()
            if cmd.startswith("CAPABILITY"):
                stls = b" STARTTLS" if ARGS.starttls == "refuse" else b""
                w.write(b"* CAPABILITY IMAP4rev1" + stls + b"\r\n")
            elif cmd.startswith("STARTTLS"):
                w.write(tag + b" NO not now\r\n")
                w.flush()
                continue
            elif cmd.startswith("SELECT") or cmd.startswith("EXAMINE"):
                w.write(b"* %d EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" % ARGS.count)
            elif cmd.startswith("SEARCH") or cmd.startswith("UID SEARCH"):
                found = [ARGS.count] if words[-1] == "*" else range(1, ARGS.count + 1)
                w.write(b"* SEARCH " + b" ".join(b"%d" % n for n in found) + b"\r\n")
            elif cmd.startswith("UID FETCH"):
                n = int(words[3])
                if n == ARGS.bad and ARGS.mode == "mute":
                    time.sleep(ARGS.lifetime)
                    return
                w.write(b"* %d FETCH (UID %d BODY[] {%d}\r\n" % (n, n, announced_size(n)))
                if not send_body(w, n, b")\r\n"):
                    return
            elif cmd.startswith("LOGOUT"):
                w.write(b"* BYE\r\n" + tag + b" OK bye\r\n")
                w.flush()
                return
            w.write(tag + b" OK done\r\n")
            w.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--protocol", choices=("pop3", "imap"), required=True)
    p.add_argument("--mode", choices=("normal", "endless", "stall", "slow", "large", "mute", "drip", "silent"),
                   default="normal")
    p.add_argument("--count", type=int, default=3)
    p.add_argument("--bad", type=int, default=2)
    p.add_argument("--size", type=int, default=1024 * 1024)
    p.add_argument("--rate", type=int, default=256 * 1024)
    p.add_argument("--lifetime", type=int, default=120)
    p.add_argument("--silence", type=float, default=0)
    p.add_argument("--interval", type=float, default=2.0)
    p.add_argument("--mark", help="file created when a message starts dripping")
    p.add_argument("--starttls", choices=("none", "refuse"), default="none")
    ARGS = p.parse_args()
    server = Server(("127.0.0.1", 0), Pop3 if ARGS.protocol == "pop3" else Imap)
    print(server.server_address[1], flush=True)
    threading.Timer(ARGS.lifetime, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())

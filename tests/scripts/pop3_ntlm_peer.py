#!/usr/bin/python3
"""A scripted POP3 peer that offers only SASL NTLM (Debian's Dovecot has no NTLM).

Usage: pop3_ntlm_peer.py PORT RECORD_FILE
Listens on 127.0.0.1:PORT, answers the NTLM exchange with a fixed challenge and accepts any
answer, holds one message, and appends every line a client sends to RECORD_FILE. It checks
the client's side of the exchange, not NTLM itself.
"""
import base64
import socketserver
import struct
import sys

MESSAGE = b"From: a@example.org\r\nSubject: NTLM\r\n\r\nBody\r\n"


def type2():
    flags = 0x00000001 | 0x00000200 | 0x00008000  # unicode, NTLM, always sign
    return (b"NTLMSSP\x00" + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 48) + struct.pack("<I", flags)
            + b"\x01\x23\x45\x67\x89\xab\xcd\xef" + b"\x00" * 8 + struct.pack("<HHI", 0, 0, 48))


class Handler(socketserver.StreamRequestHandler):
    def send(self, line):
        self.wfile.write(line + b"\r\n")

    def handle(self):
        record = open(sys.argv[2], "ab")
        self.send(b"+OK NTLM peer ready")
        step = None
        while True:
            line = self.rfile.readline()
            if not line:
                break
            line = line.rstrip(b"\r\n")
            record.write(line + b"\n")
            record.flush()
            if step == "type1":
                self.send(b"+ " + base64.b64encode(type2()))
                step = "type3"
                continue
            if step == "type3":
                self.send(b"+OK logged in")
                step = None
                continue
            cmd = line.split(b" ")[0].upper()
            if cmd == b"CAPA":
                self.wfile.write(b"+OK\r\nUIDL\r\nSASL NTLM\r\n.\r\n")
            elif cmd == b"AUTH" and line.upper().endswith(b"NTLM"):
                self.send(b"+ ")
                step = "type1"
            elif cmd in (b"NOOP", b"DELE"):
                self.send(b"+OK")
            elif cmd == b"UIDL":
                self.wfile.write(b"+OK\r\n1 uid-1\r\n.\r\n" if line == b"UIDL" else b"+OK 1 uid-1\r\n")
            elif cmd == b"LIST":
                self.wfile.write(b"+OK\r\n1 %d\r\n.\r\n" % len(MESSAGE))
            elif cmd == b"RETR":
                self.wfile.write(b"+OK\r\n" + MESSAGE + b".\r\n")
            elif cmd == b"QUIT":
                self.send(b"+OK bye")
                break
            else:
                self.send(b"-ERR not here")


class Server(socketserver.TCPServer):
    allow_reuse_address = True


Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()

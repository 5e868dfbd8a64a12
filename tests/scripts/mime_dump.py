#!/usr/bin/python3
"""Reads a message on standard input and prints its MIME structure as JSON, decoded by
Python's own e-mail parser: an independent reading of what the mail layer wrote."""
import email
import email.policy
import json
import sys

raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)


def structure(part):
    if part.is_multipart():
        return "%s(%s)" % (part.get_content_type(), ",".join(structure(p) for p in part.iter_parts()))
    return part.get_content_type()


parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    entry = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
        "content_id": part.get("Content-ID"),
        "transfer_encoding": part.get("Content-Transfer-Encoding"),
    }
    payload = part.get_payload(decode=True) or b""
    entry["size"] = len(payload)
    if part.get_content_maintype() == "text":
        entry["text"] = part.get_content()
    parts.append(entry)

headers = {}
for name, value in msg.items():
    headers.setdefault(name.lower(), []).append(str(value))

json.dump({"structure": structure(msg), "headers": headers, "parts": parts,
           "defects": [str(d) for d in msg.defects]}, sys.stdout)

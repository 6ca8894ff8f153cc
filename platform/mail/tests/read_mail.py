#!/usr/bin/env python3
"""Reads a mail file with Python's own email parser and reports what a mail program would see.

usage: read_mail.py MESSAGE OUTDIR
Writes OUTDIR/summary.txt (one "key=value" per line) and the decoded bytes of part i to OUTDIR/part<i>.bin.
"""
import email
import email.policy
import sys
from pathlib import Path

msg_path, out = Path(sys.argv[1]), Path(sys.argv[2])
msg = email.message_from_bytes(msg_path.read_bytes(), policy=email.policy.default)
lines = [
    f"content_type={msg.get_content_type()}",
    f"x_unsent={msg.get('X-Unsent', '')}",
    f"subject={msg.get('Subject', '')}",
    f"defects={len(msg.defects)}",
    f"headers={','.join(sorted(k.lower() for k in msg.keys()))}",
]
for i, part in enumerate(msg.iter_parts() if msg.is_multipart() else []):
    payload = part.get_payload(decode=True) or b""
    (out / f"part{i}.bin").write_bytes(payload)
    name = part.get_filename() or ""
    lines.append(f"part{i}={part.get_content_type()}|{part.get('Content-Transfer-Encoding', '')}|"
                 f"{part.get_content_disposition() or ''}|{name.encode('utf-8').hex()}|{len(part.defects)}")
(out / "summary.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")

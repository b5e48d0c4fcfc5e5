"""Reads a message the way an independent mail reader does (Python's email
package) and prints what it found as JSON: the header names, From, To, Cc,
Subject, Date and Message-ID, the names and addresses of From and To, the
defects it found in the message and its headers, the text of the first
text/plain part, and every attachment with its file name and its bytes in
base64."""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)

body = message.get_body(preferencelist=("plain",))
attachments = [
    {"filename": part.get_filename(),
     "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii")}
    for part in message.iter_attachments()
]
print(json.dumps({
    "headers": list(message.keys()),
    "from": str(message["From"]),
    "to": str(message["To"]),
    "from_addresses": [[a.display_name, a.addr_spec] for a in message["From"].addresses]
    if message["From"] is not None else [],
    "to_addresses": [[a.display_name, a.addr_spec] for a in message["To"].addresses]
    if message["To"] is not None else [],
    "message_id": str(message["Message-ID"]) if message["Message-ID"] is not None else None,
    "defects": [type(d).__name__ for d in message.defects]
    + [type(d).__name__ for h in message.keys() for d in message[h].defects],
    "cc": str(message["Cc"]) if message["Cc"] is not None else None,
    "subject": str(message["Subject"]),
    "date": str(message["Date"]),
    "body": body.get_content() if body is not None else None,
    "attachments": attachments,
}))

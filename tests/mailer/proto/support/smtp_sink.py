"""An SMTP server for the mailer's tests: aiosmtpd on a free loopback port
(127.0.0.1, or the address given after the folder), saving every message it
accepts into the folder named on the command line as <n>.eml (the data as
received, byte-stuffing undone) and <n>.json (the envelope: sender and
receivers). A receiver "refused@..." is refused for good at RCPT (550), one
"later@..." for now (451). Every receiver it is offered at RCPT, taken or
not, is added to offered.txt in that folder, one a line, before it answers. Prints "PORT <n>" once it listens and runs until
its standard input closes, so it ends with the test that started it.
"""
import json
import os
import socket
import sys

from aiosmtpd.controller import Controller


class SaveHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        with open(os.path.join(self.folder, "offered.txt"), "a") as f:
            f.write(address + "\n")
        # A receiver whose mailbox is named "refused" is refused, so that the
        # tests can see a transaction fail at RCPT.
        if address.lower().startswith("refused@"):
            return "550 5.1.1 no such mailbox"
        if address.lower().startswith("later@"):
            return "451 4.3.0 mailbox busy, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        return "250 OK saved"


def free_port(host):
    with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def main():
    folder = sys.argv[1]
    host = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
    controller = Controller(SaveHandler(folder), hostname=host, port=free_port(host))
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

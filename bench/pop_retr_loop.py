"""The yardstick of bench_mail: a plain POP3 fetch loop. Logs in, takes every
message of the mailbox with RETR and writes each, as received, to a file of
its own in the folder given; prints the number of messages fetched.

    pop_retr_loop.py HOST PORT USER PASSWORD FOLDER
"""
import os
import poplib
import sys


def main():
    host, port, user, password, folder = sys.argv[1:6]
    pop = poplib.POP3(host, int(port))
    pop.user(user)
    pop.pass_(password)
    count, _size = pop.stat()
    for n in range(1, count + 1):
        _reply, lines, _octets = pop.retr(n)
        with open(os.path.join(folder, "%d.eml" % n), "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
    pop.quit()
    print(count)


if __name__ == "__main__":
    main()

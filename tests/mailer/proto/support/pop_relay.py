"""A slow line in front of a real POP3 server, for the mailer's tests: listens
on a free loopback port and passes every connection on to the server on the
port given, both ways, until the first client asks for the message named on
the command line ("RETR <n>"). The reply to that request then comes a byte a
second (slow, but never so slow that the client gives up) until a line
arrives on the relay's standard input; the rest follows at once. It prints
"PORT <n>" once it listens and "HELD" when it begins to hold a reply, and
ends when its standard input closes, so it ends with the test that started it.

    pop_relay.py <server port> <message number>
"""
import asyncio
import sys
import threading


async def pump(reader, writer, on_chunk=None):
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            if on_chunk:
                await on_chunk(chunk, writer)
            else:
                writer.write(chunk)
                await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def main():
    server_port = int(sys.argv[1])
    request = ("RETR %s" % sys.argv[2]).encode()
    released = asyncio.Event()
    finished = asyncio.Event()
    held = {"taken": False}
    loop = asyncio.get_running_loop()

    def read_input():
        if sys.stdin.readline():
            loop.call_soon_threadsafe(released.set)
        for _ in sys.stdin:
            pass
        loop.call_soon_threadsafe(finished.set)

    threading.Thread(target=read_input, daemon=True).start()

    async def serve(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", server_port)
        session = {"holding": False}

        async def from_client(chunk, writer):
            if not held["taken"] and any(
                line.strip() == request for line in chunk.split(b"\n")
            ):
                held["taken"] = True
                session["holding"] = True
                print("HELD", flush=True)
            writer.write(chunk)
            await writer.drain()

        async def from_server(chunk, writer):
            while session["holding"] and chunk and not released.is_set():
                writer.write(chunk[:1])
                await writer.drain()
                chunk = chunk[1:]
                try:
                    await asyncio.wait_for(released.wait(), 1.0)
                except asyncio.TimeoutError:
                    pass
            if chunk:
                writer.write(chunk)
                await writer.drain()

        await asyncio.gather(
            pump(client_reader, server_writer, from_client),
            pump(server_reader, client_writer, from_server),
        )

    listener = await asyncio.start_server(serve, "127.0.0.1", 0)
    print("PORT %d" % listener.sockets[0].getsockname()[1], flush=True)
    await finished.wait()


if __name__ == "__main__":
    asyncio.run(main())

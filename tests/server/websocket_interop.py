"""Speaks to the page server's WebSocket path with the system's WebSocket client library.

Usage: websocket_interop.py PORT. Prints one line per step; the test compares them.
"""

import asyncio
import ssl
import sys

import websockets


async def main(port):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    address = f"wss://127.0.0.1:{port}/api/input"

    async with websockets.connect(address, ssl=context, compression=None, max_size=None) as socket:
        await socket.send("hello")
        print("echo", await socket.recv())
        pong = await socket.ping(b"are you there")
        await asyncio.wait_for(pong, 5)
        print("pong")
        await socket.send("x" * 16384)
        print("echo", len(await socket.recv()), "bytes")
        await socket.send(["y" * 6000, "z" * 6000])
        print("fragmented echo", len(await socket.recv()), "bytes")
        await socket.send(b"x" * 16385)
        try:
            await socket.recv()
            print("no close")
        except websockets.ConnectionClosed as closed:
            print("closed by the server with", closed.rcvd.code if closed.rcvd else None)

    async with websockets.connect(address, ssl=context, compression=None) as socket:
        await socket.close()
        print("closed by the client, server answered", socket.close_code)


asyncio.run(asyncio.wait_for(main(int(sys.argv[1])), 30))

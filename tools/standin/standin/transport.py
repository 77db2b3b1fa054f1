"""Lets a handler break a reply off the way a failing server or network would.

ASGI has no way to abort a response: when an app stops early, hypercorn answers 500 before the headers and, on
HTTP/2, leaves a started stream open for ever. The hook below adds an "abort" callable to every request's scope
extensions, which ends the stream (HTTP/2: RST_STREAM; HTTP/1.1: the connection closes) or the whole connection.
"""

import asyncio

import h2.errors
import h2.exceptions
from hypercorn.asyncio.tcp_server import TCPServer
from hypercorn.events import Closed
from hypercorn.protocol import http_stream
from hypercorn.protocol.events import Request
from hypercorn.protocol.h2 import H2Protocol

ABORT_EXTENSION = "talmo.abort"


async def _abort(stream: http_stream.HTTPStream, whole_connection: bool) -> None:
    if stream.closed:
        return
    protocol = stream.send.__self__  # the H11Protocol or H2Protocol that owns the stream
    stream.closed = True  # later messages of the app are dropped, and no error response follows

    if isinstance(protocol, H2Protocol) and not whole_connection:
        stream_id = stream.stream_id
        buffer = protocol.stream_buffers.get(stream_id)
        if buffer is not None:
            # Body bytes already handed over should reach the client before the reset, as on a real cut.
            try:
                await asyncio.wait_for(buffer.drain(), 2.0)
            except asyncio.TimeoutError:
                pass
        try:
            protocol.connection.reset_stream(stream_id, error_code=h2.errors.ErrorCodes.INTERNAL_ERROR)
            await protocol._flush()
        except (h2.exceptions.ProtocolError, KeyError):
            pass
        if buffer is not None:
            # The sender task finds the closed buffer, fails to end the reset stream and forgets it.
            await buffer.close()
            try:
                protocol.priority.unblock(stream_id)
            except Exception:
                pass
            await protocol.has_data.set()
        protocol.streams.pop(stream_id, None)
        return

    await protocol.send(Closed())


def _install_close_on_eof() -> None:
    original = TCPServer._read_data

    async def read_data(self):
        await original(self)
        # A peer that closes without a GOAWAY (as curl does after a reset stream) would otherwise leave the
        # HTTP/2 sender task waiting for ever, and with it the connection and the server's shutdown.
        await self.protocol.handle(Closed())

    TCPServer._read_data = read_data


def install() -> None:
    original = http_stream.HTTPStream.handle
    if getattr(original, "_talmo_abort", False):
        return
    _install_close_on_eof()

    async def handle(self, event):
        await original(self, event)
        # The app is spawned as a task and has not run yet; it reads the extension only when it aborts.
        if isinstance(event, Request) and getattr(self, "scope", None) is not None:
            stream = self

            async def abort(whole_connection: bool = False) -> None:
                await _abort(stream, whole_connection)

            self.scope["extensions"][ABORT_EXTENSION] = abort

    handle._talmo_abort = True
    http_stream.HTTPStream.handle = handle

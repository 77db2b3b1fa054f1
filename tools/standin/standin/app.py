"""The ASGI application: reads the request, records it, answers from a scripted rule or from the routes."""

import asyncio
import sys
import traceback

from . import areas
from .core import Request, Responder, ServerState, dispatch, pass_through, send_scripted


def create_app(server: ServerState):
    service_tables = [area.routes for area in areas.SERVICE]
    control_tables = [areas.CONTROL.routes]
    for area in areas.SERVICE:
        if hasattr(area, "setup"):
            area.setup(server)

    async def lifespan(receive, send):
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                await send({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                server.holds.release_everything()
                await send({"type": "lifespan.shutdown.complete"})
                return

    async def watch_disconnect(receive, responder):
        while True:
            message = await receive()
            if message["type"] == "http.disconnect":
                responder.disconnected.set()
                return

    async def app(scope, receive, send):
        if scope["type"] == "lifespan":
            await lifespan(receive, send)
            return
        if scope["type"] != "http":
            return

        body = bytearray()
        while True:
            message = await receive()
            if message["type"] == "http.disconnect":
                return
            body += message.get("body", b"")
            if not message.get("more_body", False):
                break

        request = Request(scope, bytes(body), server)
        responder = Responder(scope, send)
        watcher = asyncio.ensure_future(watch_disconnect(receive, responder))
        try:
            if request.path.startswith(areas.CONTROL.PREFIX):
                await dispatch(control_tables, request, responder)
                return
            server.record(request)
            rule = server.find_rule(request)
            reply = rule.next_reply() if rule is not None else None
            if reply is not None:
                await send_scripted(request, responder, reply, rule.name)
            elif rule is not None and rule.pace is not None:
                await pass_through(request, responder, rule.pace, rule.name,
                                   lambda: dispatch(service_tables, request, responder))
            else:
                await dispatch(service_tables, request, responder)
        except Exception:
            text = traceback.format_exc()
            print(text, file=sys.stderr, flush=True)
            if not responder.started:
                await responder.reply(500, "stand-in error:\n" + text)
            elif not responder.finished:
                await responder.abort()
        finally:
            watcher.cancel()
            if responder.started and not responder.finished:
                await responder.abort()  # a reply left open would hang an HTTP/2 stream for ever

    return app

"""Generic routes for testing an HTTP client: bodies with and without a length, encodings, statuses, redirects,
slow, broken and held replies, and an echo."""

from ..core import Routes, pattern_bytes

routes = Routes()


@routes.get(r"/bytes/(?P<size>\d+)")
async def fixed_length(request, responder, size):
    """size pattern bytes with a Content-Length."""
    await responder.send_body(200, pattern_bytes(int(size)), content_type="application/octet-stream")


@routes.get(r"/chunked/(?P<size>\d+)")
async def without_length(request, responder, size):
    """size pattern bytes in several pieces and no Content-Length (chunked on HTTP/1.1)."""
    await responder.send_body(200, pattern_bytes(int(size)), content_type="application/octet-stream",
                              chunked=True)


@routes.get(r"/gzip/(?P<size>\d+)")
async def gzip_encoded(request, responder, size):
    """size pattern bytes, sent gzip-encoded (Content-Encoding: gzip; the length is the encoded one)."""
    await responder.send_body(200, pattern_bytes(int(size)), content_type="application/octet-stream", gzip=True)


@routes.any(r"/status/(?P<code>\d{3})")
async def status(request, responder, code):
    """Replies with the status; the body is ?body= or "status N"."""
    await responder.reply(int(code), request.arg("body", f"status {code}\n"), content_type="text/plain")


@routes.get(r"/headers")
async def response_headers(request, responder):
    """Every query parameter becomes a response header, repeated names included (?X-A=1&X-A=2)."""
    headers = [(name, value) for name, values in request.query.items() for value in values]
    await responder.reply(200, "headers\n", headers, content_type="text/plain")


@routes.any(r"/redirect/(?P<hops>\d+)")
async def redirect(request, responder, hops):
    """A chain of hops redirects ending at ?to= (default: /redirect/0, which answers 200). ?absolute=1 sends
    absolute addresses; ?status= picks the redirect status (302). Every hop sends X-Hop twice, and the end of
    the chain sends X-Multi twice, to test repeated header names."""
    hops = int(hops)
    if hops == 0:
        await responder.reply(200, "end of redirects\n", [("X-Multi", "a"), ("X-Multi", "b")],
                              content_type="text/plain")
        return
    query = ("?" + request.query_string) if request.query_string else ""
    target = f"/redirect/{hops - 1}{query}" if hops > 1 else request.arg("to", "/redirect/0")
    if request.arg("absolute") == "1" and "://" not in target:
        target = request.base_url + target
    elif request.arg("absolute") != "1" and target.startswith("/"):
        # A reference relative to this path, not just to the host: the client must resolve it.
        target = target[len("/redirect/"):] if target.startswith("/redirect/") else target
    await responder.reply(request.arg("status", 302, int), f"redirect to {target}\n",
                          [("Location", target), ("X-Hop", str(hops)), ("X-Hop", "again")],
                          content_type="text/plain")


@routes.get(r"/slow")
async def slow(request, responder):
    """?bytes= pattern bytes (1000) at ?rate= bytes per second (50), with a Content-Length."""
    await responder.send_body(200, pattern_bytes(request.arg("bytes", 1000, int)),
                              content_type="application/octet-stream",
                              bytes_per_second=request.arg("rate", 50.0, float))


@routes.get(r"/drop/(?P<size>\d+)")
async def drop(request, responder, size):
    """Announces size bytes (or none with ?chunked=1), sends ?after= of them (half) and breaks the reply off."""
    size = int(size)
    await responder.send_body(200, pattern_bytes(size), content_type="application/octet-stream",
                              chunked=request.arg("chunked") == "1", drop_after=request.arg("after", size // 2, int))


@routes.any(r"/hold/(?P<name>[^/]+)")
async def hold(request, responder, name):
    """Waits until the test releases the gate name, then sends ?bytes= pattern bytes (default: "released").
    The gate counts the requests inside at once (GET /_control/holds)."""
    size = request.arg("bytes", None, int)
    body = pattern_bytes(size) if size is not None else f"released {name}\n".encode()

    async def answer():
        await responder.send_body(200, body, content_type="application/octet-stream")
    await request.server.holds.run(name, responder, answer)


@routes.any(r"/echo(/.*)?")
async def echo(request, responder):
    """The request as recorded (method, path, query, headers, body, HTTP version), as JSON."""
    await responder.json(request.describe())

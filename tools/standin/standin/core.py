"""The pieces every area of the stand-in shares: the request as handlers see it, the responder that sends (and
breaks) replies, the routing table, the request log, scripted rules and named holds."""

import asyncio
import base64
import collections
import gzip as gzip_module
import json
import re
import time
import urllib.parse
from typing import Awaitable, Callable, Dict, Iterable, List, Optional, Tuple, Union

from .transport import ABORT_EXTENSION

CHUNK = 64 * 1024
# A drop point for "drop" replies without one: half of the body as sent (after any compression).
DROP_HALFWAY = -1
_PATTERN = bytes(range(251))  # a prime period, so a byte shifted by any power of two shows as wrong


def pattern_bytes(size: int, offset: int = 0) -> bytes:
    """The deterministic body of the generic routes: byte i of a body is i modulo 251."""
    start = offset % len(_PATTERN)
    repeats = (start + size) // len(_PATTERN) + 1
    return (_PATTERN * repeats)[start:start + size]


HeaderInput = Union[None, Dict[str, str], Iterable[Tuple[str, str]], Iterable[List[str]]]


def header_pairs(headers: HeaderInput) -> List[Tuple[str, str]]:
    """Headers given as an object or as a list of [name, value] pairs; only a list can repeat a name."""
    if not headers:
        return []
    items = headers.items() if isinstance(headers, dict) else headers
    return [(str(name), str(value)) for name, value in items]


class Request:
    def __init__(self, scope: dict, body: bytes, server: "ServerState") -> None:
        self.scope = scope
        self.server = server
        self.method: str = scope["method"].upper()
        self.path: str = scope["path"]
        self.query_string: str = scope.get("query_string", b"").decode("latin-1")
        self.query: Dict[str, List[str]] = urllib.parse.parse_qs(self.query_string, keep_blank_values=True)
        self.headers: List[Tuple[str, str]] = [(n.decode("latin-1").lower(), v.decode("latin-1"))
                                               for n, v in scope.get("headers", [])]
        self.body = body
        self.http_version: str = scope.get("http_version", "1.1")

    def header(self, name: str, default: Optional[str] = None) -> Optional[str]:
        values = [v for n, v in self.headers if n == name.lower()]
        if not values:
            return default
        # HTTP/2 sends each cookie as a header of its own; joined they read as one HTTP/1.1 Cookie line.
        return ("; " if name.lower() == "cookie" else ", ").join(values)

    def arg(self, name: str, default=None, convert=str):
        values = self.query.get(name)
        if not values:
            return default
        try:
            return convert(values[-1])
        except ValueError:
            return default

    def json(self):
        return json.loads(self.body.decode("utf-8")) if self.body else None

    def form(self) -> Dict[str, List[str]]:
        return urllib.parse.parse_qs(self.body.decode("latin-1"), keep_blank_values=True)

    @property
    def authority(self) -> str:
        host = self.header("host") or self.header(":authority")
        if host:
            return host
        server = self.scope.get("server") or ("127.0.0.1", 0)
        return f"{server[0]}:{server[1]}"

    @property
    def base_url(self) -> str:
        return f"https://{self.authority}"

    def describe(self) -> dict:
        record = {
            "method": self.method,
            "path": self.path,
            "query": self.query_string,
            "params": {name: values[-1] for name, values in self.query.items()},
            "headers": {},
            "headerList": [[n, v] for n, v in self.headers],
            "httpVersion": self.http_version,
            "bodySize": len(self.body),
        }
        client = self.scope.get("client")
        if client:
            # The peer's address and port: requests that share one connection share it.
            record["client"] = f"{client[0]}:{client[1]}"
        for name, _ in self.headers:
            record["headers"].setdefault(name, self.header(name))
        try:
            record["body"] = self.body.decode("utf-8")
        except UnicodeDecodeError:
            record["body"] = self.body.decode("latin-1")
            record["bodyBase64"] = base64.b64encode(self.body).decode("ascii")
        return record


class Responder:
    """Sends one reply. Headers go out as soon as start() is called, so a client sees the status of a reply that
    is held, slow or broken off."""

    def __init__(self, scope: dict, send: Callable[[dict], Awaitable[None]]) -> None:
        self.scope = scope
        self._send = send
        self.started = False
        self.finished = False
        self.disconnected = asyncio.Event()
        # Set by a pass-through rule: no body this responder writes goes faster than this.
        self.bytes_per_second: Optional[float] = None

    async def start(self, status: int = 200, headers: HeaderInput = None) -> None:
        pairs = [(n.lower().encode("latin-1"), v.encode("latin-1")) for n, v in header_pairs(headers)]
        await self._send({"type": "http.response.start", "status": int(status), "headers": pairs})
        await self._send({"type": "http.response.body", "body": b"", "more_body": True})
        self.started = True

    async def write(self, data: bytes) -> None:
        await self._write_at(data, self.bytes_per_second)

    async def _write_at(self, data: bytes, rate: Optional[float]) -> None:
        """Sends more of the body: at once without a rate, else a tenth of a second's worth at a time, each piece
        followed by the time it takes at that rate."""
        if not data:
            return
        if not rate:
            await self._send({"type": "http.response.body", "body": bytes(data), "more_body": True})
            return
        piece = max(1, int(rate / 10))
        for start in range(0, len(data), piece):
            if self.disconnected.is_set():
                return
            chunk = bytes(data[start:start + piece])
            await self._send({"type": "http.response.body", "body": chunk, "more_body": True})
            await asyncio.sleep(len(chunk) / rate)

    async def end(self, data: bytes = b"") -> None:
        await self._send({"type": "http.response.body", "body": bytes(data), "more_body": False})
        self.finished = True

    async def abort(self, whole_connection: bool = False) -> None:
        """Ends the reply without a proper end: the client must see a failed transfer."""
        abort = self.scope.get("extensions", {}).get(ABORT_EXTENSION)
        self.finished = True
        if abort is not None:
            await abort(whole_connection)

    async def reply(self, status: int = 200, body: Union[bytes, str] = b"", headers: HeaderInput = None,
                    content_type: Optional[str] = None) -> None:
        await self.send_body(status, body.encode("utf-8") if isinstance(body, str) else body, headers,
                             content_type=content_type)

    async def json(self, value, status: int = 200, headers: HeaderInput = None) -> None:
        await self.reply(status, json.dumps(value), headers, content_type="application/json")

    async def send_body(self, status: int, body: bytes, headers: HeaderInput = None, *,
                        content_type: Optional[str] = None, chunked: bool = False, gzip: bool = False,
                        bytes_per_second: Optional[float] = None, drop_after: Optional[int] = None) -> None:
        """The one way every route and scripted reply sends a body, with the faults the tests need:
        chunked (no length), gzip-encoded, slow (paced), or broken off after drop_after bytes."""
        pairs = header_pairs(headers)
        names = {n.lower() for n, _ in pairs}
        if content_type and "content-type" not in names:
            pairs.append(("Content-Type", content_type))
        if gzip:
            body = gzip_module.compress(body, mtime=0)
            pairs.append(("Content-Encoding", "gzip"))
        if drop_after == DROP_HALFWAY:
            # Half of the body actually sent: for a compressed body that is far less than half the original.
            drop_after = len(body) // 2
        bodiless = status < 200 or status in (204, 304)
        if not chunked and not bodiless and "content-length" not in names:
            pairs.append(("Content-Length", str(len(body))))
        await self.start(status, pairs)
        if bodiless:
            await self.end()
            return

        limit = len(body) if drop_after is None else max(0, min(drop_after, len(body)))
        # One pace for the body: the slower of the route's own and a paced rule's, never both one after the other.
        rates = [r for r in (bytes_per_second, self.bytes_per_second) if r]
        rate = min(rates) if rates else None
        if rate:
            await self._write_at(body[:limit], rate)
        else:
            piece, pause = (max(1, limit // 4), 0.005) if chunked else (CHUNK, 0)
            position = 0
            while position < limit and not self.disconnected.is_set():
                end = min(limit, position + piece)
                await self.write(body[position:end])
                position = end
                if pause and position < limit:
                    await asyncio.sleep(pause)
        if drop_after is not None and drop_after < len(body):
            await self.abort()
        else:
            await self.end()


Handler = Callable[..., Awaitable[None]]


class Routes:
    """One area's routing table: a method set and a full-match path pattern per handler. Named groups of the
    pattern arrive as keyword arguments."""

    def __init__(self) -> None:
        self.table: List[Tuple[frozenset, "re.Pattern[str]", Handler]] = []

    def route(self, methods: Union[str, Iterable[str]], pattern: str) -> Callable[[Handler], Handler]:
        method_set = frozenset([methods] if isinstance(methods, str) else methods)

        def register(handler: Handler) -> Handler:
            self.table.append((method_set, re.compile(pattern), handler))
            return handler
        return register

    def get(self, pattern: str) -> Callable[[Handler], Handler]:
        return self.route(("GET", "HEAD"), pattern)

    def post(self, pattern: str) -> Callable[[Handler], Handler]:
        return self.route("POST", pattern)

    def any(self, pattern: str) -> Callable[[Handler], Handler]:
        return self.route("*", pattern)


async def dispatch(tables: Iterable[Routes], request: Request, responder: Responder) -> None:
    wrong_method = False
    for routes in tables:
        for methods, pattern, handler in routes.table:
            match = pattern.fullmatch(request.path)
            if match is None:
                continue
            if "*" not in methods and request.method not in methods:
                wrong_method = True
                continue
            await handler(request, responder, **match.groupdict())
            return
    if wrong_method:
        await responder.reply(405, f"method {request.method} not allowed on {request.path}\n")
    else:
        await responder.reply(404, f"no route for {request.path}\n")


class Hold:
    def __init__(self) -> None:
        self.current = 0
        self.max = 0
        self.total = 0
        self.released = 0
        self.tokens = 0
        self.open = False
        self.waiters: collections.deque = collections.deque()

    def describe(self) -> dict:
        return {"current": self.current, "max": self.max, "total": self.total, "waiting": len(self.waiters),
                "released": self.released, "open": self.open}


class Holds:
    """Named gates that keep requests waiting until a test releases them, counting how many are inside at once."""

    def __init__(self) -> None:
        self.gates: Dict[str, Hold] = {}

    def gate(self, name: str) -> Hold:
        return self.gates.setdefault(name, Hold())

    async def run(self, name: str, responder: Responder, reply: Callable[[], Awaitable[None]]) -> None:
        """Waits at the gate, then sends the reply; the request counts as current until its reply is sent or
        its client has gone."""
        gate = self.gate(name)
        gate.total += 1
        gate.current += 1
        gate.max = max(gate.max, gate.current)
        try:
            if gate.open:
                pass
            elif gate.tokens > 0:
                gate.tokens -= 1
            else:
                waiter = asyncio.get_running_loop().create_future()
                gate.waiters.append(waiter)
                gone = asyncio.ensure_future(responder.disconnected.wait())
                try:
                    await asyncio.wait([waiter, gone], return_when=asyncio.FIRST_COMPLETED)
                finally:
                    gone.cancel()
                    if waiter in gate.waiters:
                        gate.waiters.remove(waiter)
                if not waiter.done():
                    return  # the client went away while held
            gate.released += 1
            await reply()
        finally:
            gate.current -= 1

    def release(self, name: str, count: Optional[int] = None) -> int:
        """Releases count waiting requests (oldest first; what is missing is kept for requests still to come),
        or, without a count, every waiting request and all later ones."""
        gate = self.gate(name)
        if count is None:
            gate.open = True
            count = len(gate.waiters)
        freed = 0
        while freed < count and gate.waiters:
            waiter = gate.waiters.popleft()
            if not waiter.done():
                waiter.set_result(True)
                freed += 1
        if not gate.open:
            gate.tokens += count - freed
        return freed

    def release_everything(self) -> None:
        for name in list(self.gates):
            self.release(name)

    def describe(self) -> dict:
        return {name: gate.describe() for name, gate in self.gates.items()}


class Rule:
    """A scripted answer for the requests whose path matches: first failuresBeforeSuccess failures, then the
    replies in turn (the last one repeats); with no replies the request goes on to the routes."""

    DEFAULT_FAILURE = {"status": 503, "body": "scripted failure\n"}

    def __init__(self, number: int, spec: dict) -> None:
        if not isinstance(spec, dict) or not isinstance(spec.get("match"), str):
            raise ValueError("a rule needs \"match\", a regular expression for the path")
        self.number = number
        self.spec = spec
        self.name: str = str(spec.get("name", f"rule{number}"))
        self.pattern = re.compile(spec["match"])
        self.query = re.compile(spec["query"]) if spec.get("query") is not None else None
        self.params: Dict[str, Optional[str]] = dict(spec.get("params") or {})
        self.method: Optional[str] = spec["method"].upper() if spec.get("method") else None
        self.replies: List[dict] = list(spec.get("replies") or ([spec["reply"]] if "reply" in spec else []))
        self.failures = int(spec.get("failuresBeforeSuccess", 0))
        self.failure: dict = spec.get("failure") or self.DEFAULT_FAILURE
        self.times: Optional[int] = spec.get("times")
        self.pace: Optional[dict] = spec.get("pace")
        self.hits = 0
        for reply in self.replies + [self.failure]:
            if not isinstance(reply, dict):
                raise ValueError("every reply must be an object")
        if self.pace is not None:
            if not isinstance(self.pace, dict) or not set(self.pace) <= {"bytesPerSecond", "hold", "delayMs"}:
                raise ValueError("\"pace\" takes \"bytesPerSecond\", \"hold\" and \"delayMs\"")
            if "bytesPerSecond" in self.pace and not float(self.pace["bytesPerSecond"]) > 0:
                raise ValueError("\"bytesPerSecond\" must be above 0")

    def matches(self, request: Request) -> bool:
        if self.times is not None and self.hits >= self.times:
            return False
        if self.method and self.method != request.method:
            return False
        if self.query is not None and self.query.search(request.query_string) is None:
            return False
        for name, wanted in self.params.items():
            value = request.arg(name)
            # null asks for the parameter to be absent; any other value must equal its last occurrence.
            if (value is not None) if wanted is None else (value != str(wanted)):
                return False
        return self.pattern.fullmatch(request.path) is not None

    def next_reply(self) -> Optional[dict]:
        self.hits += 1
        if self.hits <= self.failures:
            return self.failure
        if not self.replies:
            return None
        return self.replies[min(self.hits - self.failures, len(self.replies)) - 1]

    def describe(self) -> dict:
        return {"id": self.number, "name": self.name, "hits": self.hits, "rule": self.spec}


class ServerState:
    """Everything a test can see or change through the control routes; reset() puts it back as at start."""

    def __init__(self, files_dir, work_dir=None) -> None:
        self.files_dir = files_dir
        self.work_dir = work_dir
        self.started = time.time()
        self.holds = Holds()
        self.requests: List[dict] = []
        self.rules: List[Rule] = []
        self.next_number = 1
        self.area_state: Dict[str, dict] = {}
        self.reset_hooks: List[Callable[["ServerState"], None]] = []

    def area(self, name: str) -> dict:
        """Scratch state of one area (sessions, cookies, counters); emptied by reset."""
        return self.area_state.setdefault(name, {})

    def record(self, request: Request) -> dict:
        entry = request.describe()
        entry["id"] = self.next_number
        entry["time"] = round(time.time() - self.started, 3)
        self.next_number += 1
        self.requests.append(entry)
        return entry

    def add_rule(self, spec: dict) -> Rule:
        rule = Rule(self.next_number, spec)
        self.next_number += 1
        self.rules.append(rule)
        return rule

    def find_rule(self, request: Request) -> Optional[Rule]:
        # The newest rule wins, so a test can override a broader rule for one path.
        for rule in reversed(self.rules):
            if rule.matches(request):
                return rule
        return None

    def reset(self) -> None:
        self.holds.release_everything()  # nothing stays stuck behind a gate the next test no longer knows
        self.holds = Holds()
        self.requests.clear()
        self.rules.clear()
        self.area_state.clear()
        for hook in self.reset_hooks:
            hook(self)


async def _answer_later(request: Request, responder: Responder, delay_ms, gate: Optional[str],
                        answer: Callable[[], Awaitable[None]]) -> None:
    """Lets `answer` send the reply after delay_ms milliseconds, and then only through the named gate when one is
    given."""
    delay = float(delay_ms or 0) / 1000.0
    if delay > 0:
        await asyncio.sleep(delay)
    if gate is None:
        await answer()
    else:
        await request.server.holds.run(gate, responder, answer)


async def pass_through(request: Request, responder: Responder, pace: dict, rule_name: str,
                       answer: Callable[[], Awaitable[None]]) -> None:
    """Lets the route answer, after a delay and a gate when the rule asks, with its body paced at the rule's
    rate: the bytes stay the route's own, only slower."""
    if pace.get("bytesPerSecond"):
        responder.bytes_per_second = float(pace["bytesPerSecond"])
    gate = str(pace["hold"] or rule_name) if "hold" in pace else None
    await _answer_later(request, responder, pace.get("delayMs"), gate, answer)


async def send_scripted(request: Request, responder: Responder, reply: dict, rule_name: str) -> None:
    """Sends one scripted reply (see the README for its fields)."""
    fault = reply.get("fault")

    async def answer() -> None:
        if fault == "reset":
            await responder.abort()
            return
        if fault == "close":
            await responder.abort(whole_connection=True)
            return
        if fault not in (None, "drop", "slow", "hold"):
            await responder.reply(500, f"unknown fault {fault!r} in a scripted reply\n")
            return
        headers = header_pairs(reply.get("headers"))
        content_type = None
        if "json" in reply:
            body = json.dumps(reply["json"]).encode("utf-8")
            content_type = "application/json"
        elif "bodyBase64" in reply:
            body = base64.b64decode(reply["bodyBase64"])
        elif "bodySize" in reply:
            body = pattern_bytes(int(reply["bodySize"]))
        else:
            body = str(reply.get("body", "")).encode("utf-8")
        location = reply.get("location")
        if location:
            headers.append(("Location", location if "://" in location else request.base_url + location)
                           if reply.get("absolute") else ("Location", location))
        drop_after = None
        if fault == "drop":
            drop_after = int(reply["dropAfter"]) if "dropAfter" in reply else DROP_HALFWAY
        rate = float(reply.get("bytesPerSecond", 50)) if fault == "slow" else None
        await responder.send_body(int(reply.get("status", 200)), body, headers, content_type=content_type,
                                  chunked=bool(reply.get("chunked")), gzip=bool(reply.get("gzip")),
                                  bytes_per_second=rate, drop_after=drop_after)

    gate = str(reply.get("hold", rule_name)) if fault == "hold" else None
    await _answer_later(request, responder, reply.get("delayMs"), gate, answer)

"""Starts the stand-in: certificates into --dir, one TLS port on 127.0.0.1 speaking HTTP/2 and HTTP/1.1 (ALPN),
then one JSON line on stdout (and in --state-file) telling where it listens."""

import argparse
import asyncio
import json
import os
import pathlib
import signal
import socket
import sys
import threading

from hypercorn.asyncio import serve
from hypercorn.config import Config

from . import transport
from .app import create_app
from .certs import make_certificates
from .core import ServerState


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="serve", description="Local stand-in for the service, for tests.")
    parser.add_argument("--dir", required=True, type=pathlib.Path,
                        help="folder for the certificates (and the files folder unless --files is given)")
    parser.add_argument("--files", type=pathlib.Path, help="folder served under /files/ (default DIR/files)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--state-file", type=pathlib.Path, help="also write the start line into this file")
    parser.add_argument("--catalogue", type=pathlib.Path,
                        help="a sample-catalogue description (JSON) to generate and serve from the start")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when stdin closes, so a parent that dies takes the server with it")
    return parser.parse_args(argv)


def _write_atomically(path: pathlib.Path, text: str) -> None:
    temporary = path.with_name(path.name + ".part")
    temporary.write_text(text)
    os.replace(temporary, path)  # a reader polling for the file never sees half of it


async def _run(app, config, server, watch_stdin):
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    if watch_stdin:
        def wait_for_eof():
            # os.read, not sys.stdin: a buffered reader's lock held by this thread aborts the interpreter's exit.
            while os.read(0, 4096):
                pass
            loop.call_soon_threadsafe(stop.set)
        threading.Thread(target=wait_for_eof, daemon=True).start()

    async def shutdown_trigger():
        await stop.wait()
        server.holds.release_everything()  # held requests end now instead of delaying the exit

    await serve(app, config, shutdown_trigger=shutdown_trigger)


def main(argv=None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    folder = arguments.dir.resolve()
    files = (arguments.files or folder / "files").resolve()
    files.mkdir(parents=True, exist_ok=True)
    certificates = make_certificates(folder)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", arguments.port))
    listener.listen(512)  # clients may connect from here on; they wait in the backlog until serving starts
    port = listener.getsockname()[1]

    transport.install()
    config = Config()
    config.bind = [f"fd://{listener.detach()}"]
    config.certfile = str(certificates.cert_file)
    config.keyfile = str(certificates.key_file)
    config.alpn_protocols = ["h2", "http/1.1"]
    config.accesslog = None
    config.errorlog = "-"
    config.graceful_timeout = 1.0
    config.keep_alive_timeout = 30
    config.h2_max_concurrent_streams = 256
    config.backlog = 512

    server = ServerState(files, folder)
    if arguments.catalogue:
        from .areas import catalogue
        server.startup_catalogue = catalogue.generate(server, json.loads(arguments.catalogue.read_text()),
                                                      runtime=False)
    base_url = f"https://127.0.0.1:{port}"
    start_line = json.dumps({"port": port, "baseUrl": base_url, "ca": str(certificates.ca_file),
                             "control": base_url + "/_control/", "files": str(files), "pid": os.getpid()})
    if arguments.state_file:
        _write_atomically(arguments.state_file, start_line + "\n")
    print(start_line, flush=True)

    asyncio.run(_run(create_app(server), config, server, arguments.exit_on_stdin_eof))
    return 0

"""Static files below the files folder (--files), with Content-Length and single byte ranges."""

import os
import re

from ..core import CHUNK, Routes

routes = Routes()
_RANGE = re.compile(r"bytes=(\d*)-(\d*)")


def _resolve(root, relative):
    base = os.path.realpath(root)
    path = os.path.realpath(os.path.join(base, relative))
    # Nothing outside the folder is served, whatever the path holds ("..", links).
    if os.path.commonpath([base, path]) != base or not os.path.isfile(path):
        return None
    return path


@routes.get(r"/files/(?P<relative>.+)")
async def serve_file(request, responder, relative):
    await send_file(request, responder, request.server.files_dir, relative)


async def send_file(request, responder, root, relative):
    """Answers with the file below root (404 for anything else), honouring a single byte range."""
    path = _resolve(root, relative)
    if path is None:
        await responder.reply(404, f"no file {relative}\n")
        return
    size = os.path.getsize(path)
    start, end, status = 0, size, 200
    headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
    wanted = request.header("range")
    if wanted:
        match = _RANGE.fullmatch(wanted.strip())
        first, last = (match.group(1), match.group(2)) if match else ("", "")
        if match and first:
            start, end = int(first), (min(size, int(last) + 1) if last else size)
        elif match and last:
            start, end = max(0, size - int(last)), size
        if not match or (not first and not last) or start >= size or start >= end:
            await responder.reply(416, "", [("Content-Range", f"bytes */{size}")])
            return
        status = 206
        headers.append(("Content-Range", f"bytes {start}-{end - 1}/{size}"))
    headers.append(("Content-Length", str(end - start)))
    await responder.start(status, headers)
    if request.method != "HEAD":
        with open(path, "rb") as file:
            file.seek(start)
            remaining = end - start
            while remaining > 0 and not responder.disconnected.is_set():
                data = file.read(min(CHUNK, remaining))
                if not data:
                    break
                await responder.write(data)
                remaining -= len(data)
    await responder.end()

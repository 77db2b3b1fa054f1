"""Crash report uploads: POST /crash/ with a multipart form ("product", "platform", "version", "userID" and a zip
file field "files"). Each upload is kept in the area's state (GET /_control/state, "crash" -> "uploads") with its
fields and the name, size and SHA-256 of every file inside the zip. Failures come from scripted rules."""

import email.parser
import email.policy
import hashlib
import io
import zipfile

from ..core import Routes

routes = Routes()
FIELDS = ("product", "platform", "version", "userID")


def _parts(request):
    """The multipart form as {name: (filename or None, bytes, content type)}; None when the body is no multipart form."""
    content_type = request.header("content-type", "")
    if not content_type.lower().startswith("multipart/form-data"):
        return None
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + request.body)
    if not message.is_multipart():
        return None
    parts = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if name:
            parts[name] = (part.get_filename(), part.get_payload(decode=True) or b"", part.get_content_type())
    return parts


@routes.post(r"/crash/")
async def upload(request, responder):
    parts = _parts(request)
    if parts is None or any(field not in parts for field in FIELDS) or "files" not in parts:
        await responder.json({"status": "error", "message": "incomplete form"}, status=400)
        return
    try:
        with zipfile.ZipFile(io.BytesIO(parts["files"][1])) as archive:
            files = [{"name": info.filename, "size": info.file_size,
                      "sha256": hashlib.sha256(archive.read(info)).hexdigest()} for info in archive.infolist()]
    except zipfile.BadZipFile:
        await responder.json({"status": "error", "message": "files is no zip"}, status=400)
        return
    request.server.area("crash").setdefault("uploads", []).append({
        "fields": {field: parts[field][1].decode("utf-8", "replace") for field in FIELDS},
        "zipName": parts["files"][0],
        "zipContentType": parts["files"][2],
        "files": files,
    })
    await responder.json({"status": "success"})

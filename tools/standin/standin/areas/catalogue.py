"""The product catalogue of a generated sample catalogue (standin/catalogue_generator.py), served as the service
serves it:

- GET /products/owned/[?includeExpired=1]: the catalogue (expired products only with includeExpired=1)
- GET /products/urls/VERSION/windows/ID/: the product's file list with "urls"
- GET /products/list/windows/ID.json: the product's details (the file list without "urls")
- GET /blobs/CRC, /img/NAME, /auto/NAME, /setup/NAME: file contents, pictures, automatic downloads, setup program
- GET /update/VERSION/?os=OS&os-version=&arch=: {"version", "url_OS"} when the catalogue offers an update for OS,
  else {}; an offer switched at run time (POST /_control/update, until /_control/reset) takes the catalogue's place
- GET /offer/talmo-nimbra-setup.exe: the setup program of an offer switched at run time

The three /products/ routes need a signed-in "sid" cookie (403 otherwise); the others take none. A catalogue comes
from serve --catalogue (kept across resets) or from POST /_control/catalogue (dropped by /_control/reset). Scripted
rules override any of these routes."""

import json
import pathlib
import shutil
from typing import Dict, Optional

from .. import catalogue_generator as generator
from ..core import Routes
from .files import send_file
from .login import signed_in_user

routes = Routes()
PLATFORM = "windows"


class Catalogue:
    """One generated catalogue on disk, with the answers kept as texts whose addresses are filled in per request."""

    def __init__(self, manifest: dict, description: dict, runtime: bool) -> None:
        self.manifest = manifest
        self.folder = pathlib.Path(manifest["folder"])
        self.runtime = runtime
        self.blob_base: Optional[str] = description.get("blobBase")
        full = json.loads((self.folder / "catalogue.json").read_text())
        expired = {key for key, product in manifest["products"].items() if product["expired"]}
        self.texts = {True: json.dumps(full), False: json.dumps(generator.owned_catalogue(full, expired))}
        self.manifest_text = json.dumps(manifest)

    def addresses(self, text: str, base: str) -> str:
        return generator.with_addresses(text, base, self.blob_base)

    def product_file(self, kind: str, product_id: str) -> Optional[pathlib.Path]:
        if product_id not in self.manifest["products"]:
            return None
        return self.folder / kind / f"{product_id}.json"

    def manifest_for(self, base: str) -> dict:
        return json.loads(self.addresses(self.manifest_text, base))


def generate(server, description: dict, runtime: bool = True) -> Catalogue:
    """Writes the described catalogue into the server's folder (one folder per load) and answers it; blocking."""
    number = getattr(server, "catalogue_count", 0) + 1
    server.catalogue_count = number
    root = pathlib.Path(getattr(server, "work_dir", None) or pathlib.Path(server.files_dir).parent) / "catalogues"
    folder = root / (f"runtime-{number}" if runtime else "startup")
    manifest = generator.generate(description, folder)
    return Catalogue(manifest, description, runtime)


def install(server, catalogue: Optional[Catalogue]) -> None:
    """Makes the catalogue the one served, removing the folder of a previous one loaded at run time."""
    previous = getattr(server, "catalogue", None)
    server.catalogue = catalogue
    if previous is not None and previous.runtime and previous is not catalogue:
        shutil.rmtree(previous.folder, ignore_errors=True)


def setup(server) -> None:
    if not hasattr(server, "startup_catalogue"):
        server.startup_catalogue = None
    server.catalogue = server.startup_catalogue
    server.reset_hooks.append(lambda state: install(state, state.startup_catalogue))


async def _refuse(responder) -> None:
    await responder.json({"status": "error", "message": "Please sign in."}, status=403)


async def _send_json_text(responder, text: str) -> None:
    await responder.reply(200, text, content_type="application/json")


@routes.get(r"/products/owned/")
async def owned(request, responder):
    if signed_in_user(request) is None:
        await _refuse(responder)
        return
    catalogue = request.server.catalogue
    if catalogue is None:
        await responder.json({"families": [], "familyNames": {}, "categories": {}, "data": {},
                              "auto-downloads": [], "delete-list": [], "rename-list": []})
        return
    text = catalogue.texts[request.arg("includeExpired") == "1"]
    await _send_json_text(responder, catalogue.addresses(text, request.base_url))


async def _product_json(request, responder, kind: str, platform: str, product_id: str) -> None:
    if signed_in_user(request) is None:
        await _refuse(responder)
        return
    catalogue = request.server.catalogue
    path = catalogue.product_file(kind, product_id) if catalogue is not None and platform == PLATFORM else None
    if path is None:
        await responder.json({"status": "error", "message": f"unknown product {product_id}"}, status=404)
        return
    await _send_json_text(responder, catalogue.addresses(path.read_text(), request.base_url))


@routes.get(r"/products/urls/(?P<version>[^/]+)/(?P<platform>[^/]+)/(?P<product_id>[^/]+)/")
async def file_list(request, responder, version, platform, product_id):
    await _product_json(request, responder, "lists", platform, product_id)


@routes.get(r"/products/list/(?P<platform>[^/]+)/(?P<product_id>[^/]+)\.json")
async def details(request, responder, platform, product_id):
    await _product_json(request, responder, "details", platform, product_id)


@routes.get(r"/(?P<kind>blobs|img|auto|setup)/(?P<relative>[^/]+)")
async def catalogue_file(request, responder, kind, relative):
    catalogue = request.server.catalogue
    if catalogue is None:
        await responder.reply(404, f"no catalogue for /{kind}/{relative}\n")
        return
    await send_file(request, responder, catalogue.folder / kind, relative)


def switch_update_offer(server, offer: Optional[Dict]) -> Dict:
    """Sets the update offer in place of the catalogue's: a description like the catalogue's "update" ("version",
    "platforms", "exitCode") offers one, anything false offers none. Answers the offer as /update/ describes it."""
    state = server.area("update")
    if not offer:
        state["offer"] = {}
        state.pop("setup", None)
        return {}
    state["offer"], state["setup"] = generator.update_offer(offer)
    return dict(state["offer"])


@routes.get(r"/offer/(?P<name>[^/]+)")
async def runtime_setup(request, responder, name):
    setup = request.server.area("update").get("setup")
    if setup is None or name != generator.SETUP_NAME:
        await responder.reply(404, f"no update offer for /offer/{name}\n")
        return
    await responder.reply(200, setup, content_type="application/octet-stream")


@routes.get(r"/update/(?P<version>[^/]+)/")
async def update(request, responder, version):
    catalogue = request.server.catalogue
    system = request.arg("os", "")
    offer: Optional[Dict] = request.server.area("update").get("offer")
    if offer is not None:
        address = f"{request.base_url}/offer/{generator.SETUP_NAME}"
    else:
        offer = (catalogue.manifest.get("update") or {}) if catalogue is not None else {}
        address = catalogue.addresses(offer["url"], request.base_url) if offer else ""
    if not offer or system not in offer.get("platforms", []):
        await responder.json({})
        return
    await responder.json({"version": offer["version"], f"url_{system}": address})

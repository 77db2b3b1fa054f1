"""The control routes under /_control/: how a test reads the request log and scripts the stand-in. These requests
are neither recorded nor scripted."""

import asyncio
import json
import re

from .. import catalogue_generator
from ..core import Routes
from . import catalogue as catalogue_area

routes = Routes()
PREFIX = "/_control/"


@routes.get(r"/_control/requests")
async def list_requests(request, responder):
    """The recorded requests, oldest first; ?path= (a regular expression searched in the path) and ?method= filter."""
    try:
        path = re.compile(request.arg("path", ""))
    except re.error as error:
        await responder.json({"error": f"bad path pattern: {error}"}, 400)
        return
    method = (request.arg("method") or "").upper()
    found = [entry for entry in request.server.requests
             if path.search(entry["path"]) and (not method or entry["method"] == method)]
    await responder.json(found)


@routes.post(r"/_control/reset")
async def reset(request, responder):
    request.server.reset()
    await responder.json({"ok": True})


@routes.post(r"/_control/script")
async def script(request, responder):
    """Adds a rule, or a list of rules; answers their ids."""
    try:
        specs = request.json()
        specs = specs if isinstance(specs, list) else [specs]
        rules = [request.server.add_rule(spec) for spec in specs]
    except (ValueError, re.error, TypeError, KeyError) as error:
        await responder.json({"error": f"bad rule: {error}"}, 400)
        return
    await responder.json({"ok": True, "ids": [rule.number for rule in rules]})


@routes.get(r"/_control/rules")
async def list_rules(request, responder):
    await responder.json([rule.describe() for rule in request.server.rules])


@routes.post(r"/_control/release/(?P<name>[^/]+)")
async def release(request, responder, name):
    """Releases ?count= held requests of the gate, or all of them and every later one."""
    freed = request.server.holds.release(name, request.arg("count", None, int))
    await responder.json({"ok": True, "released": freed, "gate": request.server.holds.gate(name).describe()})


@routes.get(r"/_control/holds")
async def holds(request, responder):
    await responder.json(request.server.holds.describe())


@routes.get(r"/_control/state")
async def state(request, responder):
    """The scratch state of every area, for debugging a test."""
    await responder.json(json.loads(json.dumps(request.server.area_state, default=str)))


@routes.post(r"/_control/catalogue")
async def load_catalogue(request, responder):
    """Generates the catalogue of the description in the body and serves it from now on (until /_control/reset);
    answers what was generated, with finished addresses."""
    try:
        description = request.json()
        loop = asyncio.get_running_loop()
        # Generating a large catalogue takes a moment; other connections go on meanwhile.
        loaded = await loop.run_in_executor(None, catalogue_area.generate, request.server, description)
    except (ValueError, TypeError, KeyError, AttributeError) as error:
        await responder.json({"error": f"bad description: {error!r}"}, 400)
        return
    catalogue_area.install(request.server, loaded)
    await responder.json(loaded.manifest_for(request.base_url))


@routes.get(r"/_control/catalogue")
async def current_catalogue(request, responder):
    loaded = request.server.catalogue
    await responder.json(loaded.manifest_for(request.base_url) if loaded is not None else None)


@routes.post(r"/_control/update")
async def update_offer(request, responder):
    """Switches the self-update offer at run time: a body like the catalogue description's "update" ({"version",
    "platforms", "exitCode"}) offers it, {} or null withdraws any offer (the catalogue's too); /_control/reset
    returns to the catalogue's."""
    try:
        offer = request.json() if request.body else None
        if offer is not None and not isinstance(offer, dict):
            raise TypeError("an object or null")
        answer = catalogue_area.switch_update_offer(request.server, offer)
    except (ValueError, TypeError) as error:
        await responder.json({"error": f"bad offer: {error!r}"}, 400)
        return
    await responder.json(answer)

"""The version-history host: POST /version/ with the form fields "family" and "version" answers the release notes
of that family as markdown (text/markdown), newest first, from the asked version down; an unknown family gets an
empty body. The families are "nimbra" (the application itself) and those of the loaded catalogue. Scripted rules
override it like any route."""

from ..core import Routes

routes = Routes()


def _families(server):
    names = {"nimbra": "Talmo Nimbra"}
    catalogue = server.catalogue
    if catalogue is not None:
        for family in catalogue.manifest.get("families", []) or []:
            title = family.get("name") or family.get("key")
            # The application asks with the family text it shows, in lower case.
            for spelling in (family.get("key"), family.get("name"), family.get("familyText")):
                if spelling:
                    names[str(spelling).lower()] = title
    return names


def notes(name: str, version: str) -> str:
    parts = [int(p) if p.isdigit() else 0 for p in version.split(".")[:3]] + [0, 0, 0]
    major, minor, patch = parts[:3]
    lines = [f"# {name}", ""]
    for step in range(3):
        shown = f"{major}.{minor}.{max(0, patch - step)}"
        lines += [f"## Version {shown}", "", f"- Faster start for version {shown}",
                  "- Fixed a rare problem when saving presets", ""]
        if patch - step <= 0:
            break
    lines += ["---", "", "Older versions are listed on the website."]
    return "\n".join(lines) + "\n"


@routes.post(r"/version/")
async def version_history(request, responder):
    form = {name: values[0] for name, values in request.form().items()}
    family = form.get("family", "").lower()
    known = _families(request.server)
    if family not in known:
        await responder.reply(200, b"", content_type="text/markdown")
        return
    await responder.reply(200, notes(known[family], form.get("version", "")), content_type="text/markdown")

"""The sign-in service: /login/SERVICE/ (GET with cookies, POST with a form), /logout/ and one route that needs a
signed-in session. Sessions live in the area's state, so /_control/reset signs everybody out.

- A form with "username" and a "password" other than "wrong" signs in: the reply carries the credentials file and
  the account picture as members ("credentials_SERVICE_json", "avatar_png" in base64; the picture is left out when
  the form's "avatar" already names its MD5) and sets the full cookie set: "sid" with an expiry, "tmp" without.
- Without a user name, a known "sid" cookie signs in again with the same reply; anything else gets
  {"status": "error", "message": ...}.
- /logout/ forgets the session and sends "sid" as "deleted".
- While a sample catalogue with an "account" is loaded, its user name signs in with its password only (and gets
  its names); other user names follow the rules above.
- GET /account/owned answers 200 with the user name for a known "sid", else 401.

Scripted rules override any of these (e.g. replies with their own Set-Cookie headers)."""

import base64
import functools
import hashlib
import itertools

from .. import art
from ..core import Routes

routes = Routes()

WRONG_PASSWORD = "wrong"
EXPIRY = "Wed, 01 Jan 2031 00:00:00 GMT"
_tokens = itertools.count(1)


@functools.lru_cache(maxsize=None)
def avatar() -> bytes:
    """The account picture: a small PNG that decodes, so that the account button shows something to look at; drawn
    once, when first asked for."""
    return art.card_png("Ada Example", (72, 118, 186), 3, 96)


def _cookies(request):
    found = {}
    for part in (request.header("cookie") or "").split(";"):
        name, _, value = part.strip().partition("=")
        if name:
            found[name] = value
    return found


def signed_in_user(request):
    """The user of the request's "sid" cookie, or None: the gate of every area that needs a session."""
    return request.server.area("login").get("sessions", {}).get(_cookies(request).get("sid", ""))


def _demo_account(request):
    catalogue = getattr(request.server, "catalogue", None)
    return (catalogue.manifest.get("account") or {}) if catalogue is not None else {}


def _session_cookies(token):
    # The client forgets every cookie a reply does not mention, so each reply sends the whole set.
    return [("Set-Cookie", f"sid={token}; expires={EXPIRY}; path=/; secure; HttpOnly"),
            ("Set-Cookie", "tmp=1; path=/")]


def _error(message):
    return {"status": "error", "message": message}


@routes.route(["GET", "POST"], r"/login/(?P<service>[^/]+)/")
async def login(request, responder, service):
    sessions = request.server.area("login").setdefault("sessions", {})
    form = {name: values[-1] for name, values in request.form().items()}
    user = form.get("username", "")

    account = _demo_account(request)
    if user:
        demo_password = account.get("password") if user == account.get("username") else None
        if not form.get("password") or form["password"] == WRONG_PASSWORD or \
                (demo_password is not None and form["password"] != str(demo_password)):
            await responder.json(_error("Wrong e-mail address or password."))
            return
        token = f"t{next(_tokens)}"
        sessions[token] = user
    else:
        token = _cookies(request).get("sid", "")
        if token not in sessions:
            await responder.json(_error("Please sign in again."))
            return
        user = sessions[token]

    names = account if user == account.get("username") else {}
    reply = {"status": "success",
             f"credentials_{service}_json": {"username": user, "firstname": names.get("firstname", "Ada"),
                                             "fullname": names.get("fullname", "Ada Lovelace")}}
    if form.get("avatar") != hashlib.md5(avatar()).hexdigest():
        reply["avatar_png"] = base64.b64encode(avatar()).decode("ascii")
    await responder.json(reply, headers=_session_cookies(token))


@routes.get(r"/logout/")
async def logout(request, responder):
    sessions = request.server.area("login").setdefault("sessions", {})
    sessions.pop(_cookies(request).get("sid", ""), None)
    await responder.json({"status": "success"},
                         headers=[("Set-Cookie", "sid=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/")])


@routes.get(r"/account/owned")
async def owned(request, responder):
    sessions = request.server.area("login").get("sessions", {})
    user = sessions.get(_cookies(request).get("sid", ""))
    if user is None:
        await responder.json({"error": "not signed in"}, status=401)
        return
    await responder.json({"user": user, "products": []}, headers=_session_cookies(_cookies(request)["sid"]))

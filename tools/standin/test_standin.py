"""Self-tests of the stand-in service, run against a real server process over TLS with the curl command line
(HTTP/2 and HTTP/1.1). Run: /usr/bin/python3 -m unittest discover -s tools/standin -p "test_*.py"."""

import datetime
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from standin import catalogue_generator, pe  # noqa: E402
from standin.core import pattern_bytes  # noqa: E402

SMALL_CATALOGUE = {
    "seed": 3, "stamp": 1700000000,
    "account": {"username": "demo@talmo.example", "password": "demo", "firstname": "Demo", "fullname": "Demo User"},
    "families": [
        {"key": "pel", "name": "Pellar", "categories": [
            {"name": "Instruments", "products": [
                {"id": 101, "name": "Pellar", "version": "5.3.7", "files": [
                    {"name": "Presets/a.fxp", "size": 300},
                    {"name": "Samples/b.plm", "size": 2500000, "mtime": None},
                    {"name": "Samples/same.plm", "text": "same"}, {"name": "Samples/again.plm", "text": "same"},
                    {"NAME": "$tmp$/../escape.txt", "text": "x", "address": False}]}]},
            {"name": "Expansions", "products": [
                {"id": 102, "name": "Pellar_Strings", "parents": [101], "requirements": [101], "fileCount": 2,
                 "fileSize": 100},
                {"id": 103, "name": "Old_Pack", "expired": True, "fileCount": 1}]}]},
        {"key": "stel", "name": "Stelmor", "products": [
            {"id": 201, "name": "Stelmor",
             "installer": {"exitCode": 3, "formats": ["VST3", "legacy"], "vst3Bundle": False}}]}],
    "autoDownloads": [{"name": "$pellar$/Presets/auto.txt", "text": "hello"}],
    "deleteList": ["$pellar$/old.bin"], "renameList": ["$pellar$/A.fxp > $pellar$/B.fxp"],
    "update": {"version": "3.1.4"},
}


def file_crc(path):
    crc = 0
    with open(path, "rb") as file:
        for piece in iter(lambda: file.read(1 << 20), b""):
            crc = catalogue_generator.crc32c(piece, crc)
    return crc


def start_server(folder, *options):
    process = subprocess.Popen(["/usr/bin/python3", str(HERE / "serve"), "--dir", str(folder),
                                "--exit-on-stdin-eof", *options],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = process.stdout.readline()
    if not line:
        process.kill()
        raise RuntimeError("the stand-in did not start")
    return process, json.loads(line)


class Server:
    def __init__(self, info):
        self.info = info
        self.base = info["baseUrl"]

    def curl(self, path, *options, http2=True, method=None, data=None, headers=(), ca=True, url=None):
        """One request; answers (curl exit code, status, response headers as lists, body bytes, curl's facts)."""
        with tempfile.TemporaryDirectory() as scratch:
            body_file = os.path.join(scratch, "body")
            command = ["curl", "-sS", "--path-as-is", "-o", body_file, "-w", "%{json}\\n%{header_json}",
                       "--http2" if http2 else "--http1.1"]
            if ca:
                command += ["--cacert", self.info["ca"]]
            if method:
                command += ["-X", method]
            if data is not None:
                command += ["--data-binary", "@-"]
            for header in headers:
                command += ["-H", header]
            command += [*options, url or (self.base + path)]
            done = subprocess.run(command, input=data, capture_output=True, timeout=60)
            facts_line, _, headers_line = done.stdout.decode().partition("\n")
            facts = json.loads(facts_line) if facts_line else {}
            response_headers = json.loads(headers_line) if headers_line.strip() else {}
            body = pathlib.Path(body_file).read_bytes() if os.path.exists(body_file) else b""
            return done.returncode, facts.get("response_code", 0), response_headers, body, facts

    def control(self, path, method="GET", data=None):
        code, status, _, body, _ = self.curl("/_control/" + path, method=method, data=data)
        assert code == 0 and status == 200, (path, code, status, body)
        return json.loads(body)

    def wait_for(self, condition, seconds=10):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="standin-test-")
        cls.process, info = start_server(pathlib.Path(cls.folder.name))
        cls.server = Server(info)

    @classmethod
    def tearDownClass(cls):
        # The fixture of the C++ tests relies on this: closing stdin stops the server.
        cls.process.stdin.close()
        try:
            exit_code = cls.process.wait(timeout=10)
        finally:
            if cls.process.poll() is None:
                cls.process.kill()
            cls.process.stdout.close()
            cls.folder.cleanup()
        assert exit_code == 0, exit_code

    def setUp(self):
        self.server.control("reset", "POST")

    def test_tls_with_the_test_authority_on_both_protocols(self):
        s = self.server
        self.assertEqual(s.curl("/bytes/3", http2=True)[4]["http_version"], "2")
        self.assertEqual(s.curl("/bytes/3", http2=False)[4]["http_version"], "1.1")
        port = s.info["port"]
        self.assertEqual(s.curl("", url=f"https://localhost:{port}/bytes/3")[1], 200)
        self.assertEqual(s.curl("/bytes/3", ca=False)[0], 60)  # not trusted without the authority

    def test_bodies_lengths_and_encodings(self):
        s = self.server
        for http2 in (True, False):
            with self.subTest(http2=http2):
                code, status, headers, body, _ = s.curl("/bytes/100000", http2=http2)
                self.assertEqual((code, status, body), (0, 200, pattern_bytes(100000)))
                self.assertEqual(headers["content-length"], ["100000"])

                code, status, headers, body, _ = s.curl("/chunked/5000", http2=http2)
                self.assertEqual((code, status, body), (0, 200, pattern_bytes(5000)))
                self.assertNotIn("content-length", headers)
                if not http2:
                    self.assertEqual(headers["transfer-encoding"], ["chunked"])

                code, status, headers, body, _ = s.curl("/gzip/5000", "--compressed", http2=http2)
                self.assertEqual((code, status, body), (0, 200, pattern_bytes(5000)))
                self.assertEqual(headers["content-encoding"], ["gzip"])
                self.assertLess(int(headers["content-length"][0]), 5000)

                self.assertEqual(s.curl("/status/404", http2=http2)[1:4:2], (404, b"status 404\n"))
                code, status, headers, body, _ = s.curl("/status/204", http2=http2)
                self.assertEqual((code, status, body), (0, 204, b""))
                self.assertEqual(s.curl("/headers?X-A=1&X-A=2", http2=http2)[2]["x-a"], ["1", "2"])
                self.assertEqual(s.curl("/nothing/here", http2=http2)[1], 404)

    def test_redirect_chains(self):
        s = self.server
        code, status, headers, body, facts = s.curl("/redirect/3", "-L")
        self.assertEqual((code, status, body, facts["num_redirects"]), (0, 200, b"end of redirects\n", 3))
        self.assertEqual(headers["x-multi"], ["a", "b"])

        _, status, headers, _, _ = s.curl("/redirect/2")
        self.assertEqual((status, headers["location"], headers["x-hop"]), (302, ["1"], ["2", "again"]))
        _, _, headers, _, _ = s.curl("/redirect/2?absolute=1")
        self.assertEqual(headers["location"], [s.base + "/redirect/1?absolute=1"])

        code, status, _, body, facts = s.curl("/redirect/2?to=/bytes/7&status=307", "-L")
        self.assertEqual((code, body, facts["num_redirects"]), (0, pattern_bytes(7), 2))

    def test_broken_off_replies_fail_on_the_client(self):
        # 18: the connection closed short of the announced length; 92: the HTTP/2 stream was reset.
        for path in ("/drop/100000", "/drop/1000?after=10", "/drop/1000?chunked=1"):
            for http2, expected in ((True, 92), (False, 18)):
                with self.subTest(path=path, http2=http2):
                    code, status, _, body, _ = self.server.curl(path, http2=http2)
                    self.assertEqual((code, status), (expected, 200))
                    self.assertLess(len(body), int(path.split("/")[2].split("?")[0]))
        # The connection stays usable for other streams after a reset one.
        done = subprocess.run(["curl", "-s", "--http2", "--cacert", self.server.info["ca"], "-w",
                               "%{http_version} %{num_connects} %{size_download}\n", "-o", "/dev/null",
                               self.server.base + "/drop/100", "-o", "/dev/null", self.server.base + "/bytes/10"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.stdout.splitlines(), ["2 1 50", "2 0 10"])

    def test_slow_route_paces_its_body(self):
        started = time.monotonic()
        code, status, headers, body, _ = self.server.curl("/slow?bytes=30&rate=60")
        self.assertEqual((code, status, body, headers["content-length"]), (0, 200, pattern_bytes(30), ["30"]))
        self.assertGreaterEqual(time.monotonic() - started, 0.35)

    def test_every_request_is_recorded(self):
        s = self.server
        code, status, _, body, _ = s.curl("/echo/x?a=1&b=%20", method="PUT", data=b"payload",
                                          headers=["X-Test: yes", "Cookie: a=1", "Cookie: b=2"])
        echoed = json.loads(body)
        self.assertEqual((echoed["method"], echoed["path"], echoed["query"], echoed["body"]),
                         ("PUT", "/echo/x", "a=1&b=%20", "payload"))
        self.assertEqual(echoed["params"], {"a": "1", "b": " "})
        self.assertEqual((echoed["headers"]["x-test"], echoed["httpVersion"]), ("yes", "2"))
        s.curl("/bytes/1", http2=False)
        s.curl("/bytes/2", method="POST", data=b"\xff\x00")

        recorded = s.control("requests")
        self.assertEqual([r["path"] for r in recorded], ["/echo/x", "/bytes/1", "/bytes/2"])  # no control calls
        self.assertEqual(recorded[0]["headers"]["cookie"], "a=1; b=2")
        self.assertEqual((recorded[1]["httpVersion"], recorded[2]["bodyBase64"]), ("1.1", "/wA="))
        self.assertEqual([r["path"] for r in s.control("requests?path=^/bytes&method=POST")], ["/bytes/2"])
        s.control("reset", "POST")
        self.assertEqual(s.control("requests"), [])

    def _in_background(self, path, *options):
        results = []
        thread = threading.Thread(target=lambda: results.append(self.server.curl(path, *options)))
        thread.start()
        return thread, results

    def test_holds_count_concurrency_and_release(self):
        s = self.server
        gate = lambda: s.control("holds").get("g", {})  # noqa: E731
        running = [self._in_background("/hold/g") for _ in range(3)]
        self.assertTrue(s.wait_for(lambda: gate().get("waiting") == 3))

        self.assertEqual(s.control("release/g?count=1", "POST")["released"], 1)
        self.assertTrue(s.wait_for(lambda: sum(len(r) for _, r in running) == 1))
        self.assertEqual((gate()["current"], gate()["max"]), (2, 3))

        # A client that gives up leaves the gate.
        quitter, _ = self._in_background("/hold/g", "--max-time", "0.5")
        quitter.join()
        self.assertTrue(s.wait_for(lambda: gate()["current"] == 2))

        s.control("release/g", "POST")
        for thread, results in running:
            thread.join(10)
            self.assertEqual(results[0][1:4:2], (200, b"released g\n"))
        self.assertEqual(s.curl("/hold/g?bytes=5")[3], pattern_bytes(5))  # the gate stays open
        self.assertEqual(gate()["total"], 5)

    def test_scripted_failures_then_the_route(self):
        s = self.server
        s.control("script", "POST", json.dumps({"match": "/bytes/.*", "failuresBeforeSuccess": 2}).encode())
        self.assertEqual([s.curl("/bytes/4")[1] for _ in range(3)], [503, 503, 200])
        self.assertEqual(s.curl("/bytes/4")[3], pattern_bytes(4))
        self.assertEqual(s.control("rules")[0]["hits"], 4)

    def test_scripted_replies_in_turn(self):
        s = self.server
        rules = [{"match": "/api/.*", "replies": [{"status": 500}]},
                 {"match": "/api/thing", "method": "POST", "replies": [
                     {"status": 201, "body": "first", "headers": [["Set-Cookie", "a=1"], ["Set-Cookie", "b=2"]]},
                     {"json": {"x": 1}, "gzip": True}]},
                 {"match": "/once", "times": 1, "replies": [{"status": 418}]}]
        self.assertEqual(len(s.control("script", "POST", json.dumps(rules).encode())["ids"]), 3)

        _, status, headers, body, _ = s.curl("/api/thing", method="POST", data=b"")
        self.assertEqual((status, body, headers["set-cookie"]), (201, b"first", ["a=1", "b=2"]))
        for _ in range(2):  # the last reply repeats
            _, status, headers, body, _ = s.curl("/api/thing", "--compressed", method="POST", data=b"")
            self.assertEqual((status, json.loads(body), headers["content-type"]), (200, {"x": 1},
                                                                                   ["application/json"]))
        self.assertEqual(s.curl("/api/thing")[1], 500)  # other methods fall to the older, broader rule
        self.assertEqual([s.curl("/once")[1] for _ in range(2)], [418, 404])

    def test_scripted_faults(self):
        s = self.server
        s.control("script", "POST", json.dumps([
            {"match": "/reset", "replies": [{"fault": "reset"}]},
            {"match": "/close", "replies": [{"fault": "close"}]},
            {"match": "/cut", "replies": [{"fault": "drop", "bodySize": 1000, "dropAfter": 100}]},
            # Without a drop point, half of the compressed body as sent: the reply still breaks off.
            {"match": "/gzipcut", "replies": [{"fault": "drop", "bodySize": 100000, "gzip": True}]},
            {"match": "/held", "name": "gate1", "replies": [{"fault": "hold", "body": "late"}]}]).encode())
        # curl's codes: 92 a reset stream, 52 no reply at all, 16 and 18 a connection closed under the reply.
        for path, http2, expected in (("/reset", True, {92}), ("/reset", False, {52}), ("/close", True, {16, 18}),
                                      ("/close", False, {52}), ("/cut", True, {92}), ("/cut", False, {18}),
                                      ("/gzipcut", True, {92}), ("/gzipcut", False, {18})):
            with self.subTest(path=path, http2=http2):
                self.assertIn(s.curl(path, http2=http2)[0], expected)

        thread, results = self._in_background("/held")
        self.assertTrue(s.wait_for(lambda: s.control("holds").get("gate1", {}).get("waiting") == 1))
        s.control("release/gate1", "POST")
        thread.join(10)
        self.assertEqual(results[0][1:4:2], (200, b"late"))

        code, status, _, body, _ = s.curl("/_control/script", method="POST", data=b'{"replies": []}')
        self.assertEqual(status, 400)

    def test_static_files_with_ranges(self):
        s = self.server
        folder = pathlib.Path(s.info["files"])
        (folder / "sub").mkdir(exist_ok=True)
        (folder / "sub" / "data.bin").write_bytes(pattern_bytes(300000))
        path = "/files/sub/data.bin"

        code, status, headers, body, _ = s.curl(path)
        self.assertEqual((status, body, headers["content-length"]), (200, pattern_bytes(300000), ["300000"]))
        cases = [("bytes=2-5", 206, pattern_bytes(4, 2), "bytes 2-5/300000"),
                 ("bytes=299998-", 206, pattern_bytes(2, 299998), "bytes 299998-299999/300000"),
                 ("bytes=-3", 206, pattern_bytes(3, 299997), "bytes 299997-299999/300000"),
                 ("bytes=300000-", 416, b"", "bytes */300000")]
        for wanted, expected_status, expected_body, content_range in cases:
            with self.subTest(wanted):
                _, status, headers, body, _ = s.curl(path, headers=["Range: " + wanted])
                self.assertEqual((status, body, headers["content-range"]),
                                 (expected_status, expected_body, [content_range]))
        for outside in ("/files/../ca.crt", "/files/missing", "/files/sub"):
            self.assertEqual(s.curl(outside)[1], 404, outside)


    def sign_in(self, user="someone@example.com", password="secret"):
        _, status, headers, body, _ = self.server.curl(
            "/login/nimbra/", method="POST", data=f"username={user}&password={password}".encode())
        self.assertEqual(json.loads(body)["status"], "success", body)
        sid = [c.split(";")[0] for c in headers["set-cookie"] if c.startswith("sid=")][0]
        return "Cookie: " + sid

    def test_catalogue_needs_a_session_and_agrees_with_its_lists_and_blobs(self):
        s = self.server
        manifest = s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        for path in ("/products/owned/?includeExpired=1", "/products/urls/3.1.3/windows/101/",
                     "/products/list/windows/101.json"):
            self.assertEqual(s.curl(path)[1], 403, path)
            self.assertEqual(s.curl(path, headers=["Cookie: sid=forged"])[1], 403, path)
        cookie = self.sign_in()

        _, status, _, body, _ = s.curl("/products/owned/?includeExpired=1", headers=[cookie])
        catalogue = json.loads(body)
        self.assertEqual(status, 200)
        self.assertEqual(catalogue["families"], ["pel", "stel"])
        self.assertEqual([p["PRODUCT_ID"] for p in catalogue["data"]["pel"]["Expansions"]], [102, 103])
        current = json.loads(s.curl("/products/owned/", headers=[cookie])[3])
        self.assertEqual([p["PRODUCT_ID"] for p in current["data"]["pel"]["Expansions"]], [102])
        self.assertEqual(catalogue["auto-downloads"][0]["URL"], s.base + manifest["autoDownloads"][0]["URL"][len(s.base):])
        self.assertEqual(s.curl(catalogue["auto-downloads"][0]["URL"][len(s.base):])[3], b"hello")

        _, status, _, body, facts = s.curl("/products/urls/3.1.3/windows/101/", headers=[cookie])
        listing = json.loads(body)
        self.assertEqual([f["NAME"] for f in listing["files"]],
                         ["$pellar$/Presets/a.fxp", "$pellar$/Samples/b.plm", "$pellar$/Samples/same.plm",
                          "$pellar$/Samples/again.plm", "$tmp$/../escape.txt", "$tmp$/Pellar Setup.exe"])
        # Equal contents share an address; a file can be left without one.
        self.assertEqual(len(listing["urls"]), 4)
        self.assertNotIn(str(listing["files"][4]["CRC32C"]), listing["urls"])
        self.assertEqual(listing["total_length"], sum(f["SIZE"] for f in listing["files"]))
        for entry in listing["files"][:4] + listing["files"][5:]:
            address = listing["urls"][str(entry["CRC32C"])]
            self.assertTrue(address.startswith(s.base + "/blobs/"), address)
            code, status, _, blob, facts = s.curl(address[len(s.base):])
            self.assertEqual((code, status, facts["http_version"], len(blob)), (0, 200, "2", entry["SIZE"]))
            self.assertEqual(catalogue_generator.crc32c(blob), entry["CRC32C"], entry["NAME"])
        details = json.loads(s.curl("/products/list/windows/101.json", headers=[cookie])[3])
        self.assertEqual(details, {k: v for k, v in listing.items() if k != "urls"})
        self.assertEqual(s.curl("/products/list/windows/999.json", headers=[cookie])[1], 404)

        picture = catalogue["data"]["pel"]["Instruments"][0]["NIMBRA_SCREENSHOT"]
        self.assertTrue(picture.startswith("/img/101_") and picture.endswith("_1700000000.webp"), picture)
        self.assertEqual(s.curl(picture)[3][:4], b"RIFF")
        self.assertEqual(manifest["products"]["101"]["pictureUrls"]["NIMBRA_SCREENSHOT"], s.base + picture)

        recorded = s.control("requests?path=^/products/urls/")
        self.assertEqual(recorded[-1]["headers"]["cookie"], cookie[len("Cookie: "):])

        s.control("reset", "POST")  # forgets the catalogue and the session
        self.assertEqual(s.control("catalogue"), None)
        self.assertEqual(s.curl("/products/urls/3.1.3/windows/101/", headers=[cookie])[1], 403)

    def test_demo_account_and_update_offer(self):
        s = self.server
        s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        refused = json.loads(s.curl("/login/nimbra/", method="POST", data=b"username=demo@talmo.example&password=x")[3])
        self.assertEqual(refused["status"], "error")
        _, _, _, body, _ = s.curl("/login/nimbra/", method="POST", data=b"username=demo@talmo.example&password=demo")
        self.assertEqual(json.loads(body)["credentials_nimbra_json"]["fullname"], "Demo User")

        offer = json.loads(s.curl("/update/3.1.3/?os=linux&os-version=6.1.0&arch=x64")[3])
        self.assertEqual(offer["version"], "3.1.4")
        self.assertEqual(json.loads(s.curl("/update/3.1.3/?os=win&os-version=10.0.1&arch=x64")[3]), {})
        setup = s.curl(offer["url_linux"][len(s.base):])[3]
        self.assertTrue(setup.startswith(b"#!/bin/sh\n"))

    def test_sign_in_carries_an_account_picture_that_decodes(self):
        import base64
        import io
        from PIL import Image
        _, _, _, body, _ = self.server.curl("/login/nimbra/", method="POST", data=b"username=a@example.com&password=p")
        picture = Image.open(io.BytesIO(base64.b64decode(json.loads(body)["avatar_png"])))
        picture.load()
        self.assertEqual((picture.format, picture.size), ("PNG", (96, 96)))

    def test_version_history_per_family_with_faults(self):
        s = self.server

        def history(form):
            _, status, headers, body, _ = s.curl("/version/", method="POST", data=form.encode())
            return status, body.decode()

        status, text = history("family=nimbra&version=3.1.3")
        self.assertEqual(status, 200)
        self.assertTrue(text.startswith("# Talmo Nimbra\n"), text)
        self.assertIn("## Version 3.1.3", text)
        self.assertEqual(history("family=unknown&version=1.0.0"), (200, ""))
        self.assertEqual(history("family=pellar&version=5.3.7"), (200, ""), "no catalogue, no family")

        s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        status, text = history("family=pellar&version=5.3.7")
        self.assertTrue(text.startswith("# Pellar\n") and "## Version 5.3.7" in text, text)

        s.control("script", "POST", json.dumps({"match": "/version/", "failuresBeforeSuccess": 1}).encode())
        self.assertEqual(history("family=nimbra&version=3.1.3")[0], 503)
        self.assertIn("## Version 3.1.3", history("family=nimbra&version=3.1.3")[1])
        self.assertEqual(sum(r["path"] == "/version/" for r in s.control("requests")), 6)

    def test_update_offer_switched_at_run_time(self):
        s = self.server

        def offer(os_name="linux"):
            return json.loads(s.curl(f"/update/3.1.3/?os={os_name}&os-version=6.1.0&arch=x64")[3])

        self.assertEqual(offer(), {})
        self.assertEqual(s.control("update", "POST", json.dumps({"version": "3.2.0"}).encode()),
                         {"version": "3.2.0", "platforms": ["linux"]})
        on = offer()
        self.assertEqual(on["version"], "3.2.0")
        self.assertEqual(offer("win"), {})
        setup = s.curl(on["url_linux"][len(s.base):])
        self.assertEqual(setup[1], 200)
        self.assertTrue(setup[3].startswith(b"#!/bin/sh\n") and b"3.2.0" in setup[3])

        # Switched off, it withdraws the catalogue's offer too; a reset brings the catalogue's back.
        s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        self.assertEqual(s.control("update", "POST", b"{}"), {})
        self.assertEqual(offer(), {})
        self.assertEqual(s.curl(on["url_linux"][len(s.base):])[1], 404)
        s.control("reset", "POST")
        s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        self.assertEqual(offer()["version"], "3.1.4")
        self.assertEqual(s.curl("/_control/update", method="POST", data=b"[1]")[1], 400)

    def test_a_bad_description_is_refused(self):
        for body in (b"not json", b'{"families": ["a"]}', b'{"families": [{"products": [{"files": [{}]}]}]}'):
            code, status, _, reply, _ = self.server.curl("/_control/catalogue", method="POST", data=body)
            self.assertEqual(status, 400, reply)
        self.assertIsNone(self.server.control("catalogue"))

    def test_rules_can_match_the_query_string(self):
        s = self.server
        s.control("script", "POST", json.dumps([
            {"match": "/update/.*/", "params": {"arch": "arm"}, "replies": [{"json": {"version": "9"}}]},
            {"match": "/update/.*/", "params": {"os-version": None}, "replies": [{"status": 400}]},
            {"match": "/bytes/4", "query": "(^|&)slow=1", "replies": [{"status": 418}]}]).encode())
        self.assertEqual(json.loads(s.curl("/update/3.1.3/?os=linux&os-version=1&arch=arm")[3]), {"version": "9"})
        self.assertEqual(json.loads(s.curl("/update/3.1.3/?os=linux&os-version=1&arch=x64")[3]), {})
        self.assertEqual(s.curl("/update/3.1.3/?os=linux&arch=x64")[1], 400)
        self.assertEqual([s.curl(p)[1] for p in ("/bytes/4?slow=1", "/bytes/4?a=1&slow=1", "/bytes/4?veryslow=1",
                                                 "/bytes/4")], [418, 418, 200, 200])


    def test_paced_rules_slow_the_routes_without_changing_their_bytes(self):
        s = self.server
        manifest = s.control("catalogue", "POST", json.dumps(SMALL_CATALOGUE).encode())
        blob = manifest["products"]["102"]["files"][0]
        s.control("script", "POST", json.dumps([
            {"match": "/blobs/.*", "pace": {"bytesPerSecond": 400}},
            {"match": "/bytes/7", "pace": {"hold": "lists"}},
            {"match": "/status/200", "pace": {"delayMs": 400}, "times": 1}]).encode())

        started = time.monotonic()
        code, status, _, body, _ = s.curl(blob["url"][len(s.base):])
        self.assertEqual((code, status, len(body)), (0, 200, blob["SIZE"]))
        self.assertEqual(catalogue_generator.crc32c(body), blob["CRC32C"])
        self.assertGreaterEqual(time.monotonic() - started, 0.2)

        held = self._in_background("/bytes/7")
        self.assertTrue(s.wait_for(lambda: s.control("holds").get("lists", {}).get("waiting") == 1))
        s.control("release/lists", "POST")
        held[0].join(10)
        self.assertEqual(held[1][0][3], pattern_bytes(7))

        started = time.monotonic()
        self.assertEqual(s.curl("/status/200")[1], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.35)
        started = time.monotonic()
        self.assertEqual(s.curl("/status/200")[1], 200)  # the rule has retired
        self.assertLess(time.monotonic() - started, 0.35)

        for bad in ({"match": "/x", "pace": {"rate": 1}}, {"match": "/x", "pace": {"bytesPerSecond": 0}}):
            self.assertEqual(s.curl("/_control/script", method="POST", data=json.dumps(bad).encode())[1], 400, bad)

class CatalogueGeneratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="standin-catalogue-")
        cls.out = pathlib.Path(cls.folder.name, "out")
        cls.manifest = catalogue_generator.generate(SMALL_CATALOGUE, cls.out)
        cls.catalogue = json.loads((cls.out / "catalogue.json").read_text())

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_crc_agrees_with_the_file_contents(self):
        for product_id, product in self.manifest["products"].items():
            listing = json.loads((self.out / "lists" / f"{product_id}.json").read_text())
            self.assertEqual(listing["files"], [{k: v for k, v in f.items() if k != "url"} for f in product["files"]])
            for entry in listing["files"]:
                blob = self.out / "blobs" / str(entry["CRC32C"])
                self.assertEqual((file_crc(blob), blob.stat().st_size), (entry["CRC32C"], entry["SIZE"]))
                self.assertEqual(listing["urls"].get(str(entry["CRC32C"]), "{{blobs}}/blobs/%d" % entry["CRC32C"]),
                                 "{{blobs}}/blobs/%d" % entry["CRC32C"])
        # Same description, same bytes: tests may rely on the values of a run.
        again = catalogue_generator.generate(SMALL_CATALOGUE, pathlib.Path(self.folder.name, "again"))
        self.assertEqual(again["products"]["101"]["files"], self.manifest["products"]["101"]["files"])

    def test_catalogue_follows_the_description(self):
        c = self.catalogue
        self.assertEqual((c["families"], c["familyNames"]), (["pel", "stel"], {"pel": "Pellar", "stel": "Stelmor"}))
        self.assertEqual(c["categories"], {"pel": ["Instruments", "Expansions"], "stel": ["Products"]})
        self.assertEqual(c["delete-list"], ["$pellar$/old.bin"])
        self.assertEqual(c["rename-list"], ["$pellar$/A.fxp > $pellar$/B.fxp"])
        main, strings, old = c["data"]["pel"]["Instruments"] + c["data"]["pel"]["Expansions"]
        self.assertEqual(list(main), ["PRODUCT_ID", "FAMILY", "CATEGORY", "STATUS", "DISPLAY_NAME", "VERSION", "FREE",
                                      "LOGO", "PRIMARY_COLOR", "MIN_WIN", "NIMBRA_REQUIREMENTS", "NIMBRA_PARENTS",
                                      "NIMBRA_LOGO", "NIMBRA_SCREENSHOT", "NIMBRA_DESCRIPTION", "LAST_MODIFICATION",
                                      "RELEASEDATE", "PAYMENT_DATE"])
        for key, items in (("pel", [main, strings, old]), ("stel", c["data"]["stel"]["Products"])):
            for item in items:  # the program finds a product's folder variable through its family text
                self.assertEqual(item["FAMILY"].lower(), c["familyNames"][key].lower())
        self.assertEqual((main["CATEGORY"], strings["CATEGORY"]), ("main", "exp"))
        self.assertEqual((strings["NIMBRA_PARENTS"], strings["NIMBRA_REQUIREMENTS"]), ([101], [101]))
        self.assertEqual(strings["DISPLAY_NAME"], "Pellar_Strings")
        self.assertEqual(self.manifest["products"]["102"]["displayName"], "Pellar\u00a0Strings")
        self.assertTrue(self.manifest["products"]["103"]["expired"])
        self.assertIsNone(self.manifest["products"]["102"]["installer"])
        listing = json.loads((self.out / "details" / "101.json").read_text())
        self.assertEqual(listing["last_modification"], main["LAST_MODIFICATION"])
        self.assertNotIn("urls", listing)
        b_plm = [f for f in listing["files"] if f["NAME"].endswith("b.plm")][0]
        self.assertNotIn("MTIME", b_plm)
        self.assertRegex(listing["files"][0]["MTIME"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_pictures_are_product_art_named_with_their_stamp(self):
        from PIL import Image

        main = self.catalogue["data"]["pel"]["Instruments"][0]
        expansion = self.catalogue["data"]["pel"]["Expansions"][0]
        picture = lambda product, key: self.out / product[key].lstrip("/")  # noqa: E731
        self.assertRegex(main["NIMBRA_LOGO"], r"^/img/[^_/]+_1700000000\.svg$")

        # The card picture: a rounded tile, transparent in its corners, coloured and lettered inside.
        with Image.open(picture(main, "LOGO")) as logo:
            self.assertEqual((logo.format, logo.size, logo.mode), ("PNG", (256, 256), "RGBA"))
            self.assertEqual(logo.getpixel((1, 1))[3], 0)
            self.assertEqual(logo.getpixel((128, 30))[3], 255)
            self.assertGreater(len(logo.getcolors(1 << 16)), 50)  # shapes and letters, not a plain field
            self.assertGreater(max(logo.getpixel((128, 30))[:3]) - min(logo.getpixel((128, 30))[:3]), 20)
        self.assertNotEqual(picture(main, "LOGO").read_bytes(), picture(expansion, "LOGO").read_bytes())

        with Image.open(picture(main, "NIMBRA_SCREENSHOT")) as shot:
            self.assertEqual((shot.format, shot.size), ("WEBP", (600, 300)))
            self.assertGreater(len(shot.convert("RGB").getcolors(1 << 16)), 50)

        svg = picture(main, "NIMBRA_LOGO").read_text()
        for element in ("<svg", "<circle", "<path", "<text", ">Pellar</text>"):
            self.assertIn(element, svg)

    def test_a_recent_purchase_is_five_days_old_whenever_the_catalogue_is_made(self):
        recent = (datetime.date.today() - datetime.timedelta(days=5)).isoformat()
        description = {"families": [{"key": "pel", "name": "Pellar", "products": [
            {"id": 1, "name": "New", "paymentDate": "recent", "releaseDate": "2020-01-01", "fileCount": 1},
            {"id": 2, "name": "Old", "paymentDate": "2023-11-20", "fileCount": 1},
            {"id": 3, "name": "Undated", "fileCount": 1}]}]}
        with tempfile.TemporaryDirectory(prefix="standin-recent-") as folder:
            catalogue_generator.generate(description, pathlib.Path(folder, "out"))
            items = json.loads(pathlib.Path(folder, "out", "catalogue.json").read_text())["data"]["pel"]["Products"]
        self.assertEqual({item["PRODUCT_ID"]: (item["RELEASEDATE"], item["PAYMENT_DATE"]) for item in items},
                         {1: (recent, recent), 2: ("2024-01-15", "2023-11-20"), 3: ("2024-01-15", "2024-01-15")})

    def test_initials_of_product_names(self):
        from standin import art
        for name, expected in (("Vintage Keys", "VK"), ("Pellar", "P"), ("Gen001_Expansion_002", "GE"),
                               ("  ", "?"), ("dark-matter pads", "DM")):
            self.assertEqual(art.initials(name), expected, name)

    def run_installer(self, product_id, *arguments, environment=None):
        installer = self.manifest["products"][product_id]["installer"]
        script = pathlib.Path(self.folder.name, f"run-{product_id}", installer["NAME"].split("/")[-1])
        script.parent.mkdir(exist_ok=True)
        shutil.copy(self.out / "blobs" / str(installer["CRC32C"]), script)
        script.chmod(0o700)
        roots = pathlib.Path(self.folder.name, f"roots-{product_id}")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(roots / "home"),
               "ProgramFiles": str(roots / "pf"), "CommonProgramFiles": str(roots / "cpf"),
               "CommonProgramFiles(x86)": str(roots / "cpf86"), **(environment or {})}
        done = subprocess.run([str(script), *arguments], env=env, timeout=30)
        return done.returncode, script, roots

    def test_installer_records_its_arguments_and_writes_versioned_plugins(self):
        vst2 = pathlib.Path(self.folder.name, "my vst")
        code, script, roots = self.run_installer("101", "/verysilent", "/sp-", f'/DIR="{vst2}"')
        self.assertEqual(code, 0)
        log = pathlib.Path(str(script) + ".log").read_text().splitlines()
        self.assertEqual(log[:4], ["installer 101", "arg /verysilent", "arg /sp-", f'arg /DIR="{vst2}"'])
        self.assertEqual(log[-1], "exit 0")
        for path in (vst2 / "Pellar.dll", roots / "cpf/VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3",
                     roots / "cpf/Avid/Audio/Plug-Ins/Pellar.aaxplugin/Contents/x64/Pellar.aaxplugin"):
            self.assertEqual(pe.read_version(path.read_bytes()), "5.3.7", path)
            self.assertIn(f"wrote {path}", log)

        code, script, roots = self.run_installer("201")
        self.assertEqual(code, 3)  # the chosen exit code
        self.assertTrue((roots / "cpf/VST3/Stelmor.vst3").is_file())  # a flat file, no bundle
        self.assertTrue((roots / "cpf86/Digidesign/DAE/Plug-Ins/Stelmor.dpm.rsr").is_file())
        self.assertFalse((roots / "pf/VstPlugins").exists())

    def test_installer_in_a_sandbox_writes_below_its_root(self):
        sandbox = pathlib.Path(self.folder.name, "sandbox")
        sandbox.mkdir()
        code, script, roots = self.run_installer("101", environment={
            "TALMO_ROOT": str(sandbox), "ProgramFiles": "", "CommonProgramFiles": "", "CommonProgramFiles(x86)": "",
            "TALMO_INSTALLER_LOG": str(sandbox / "installer.log")})
        self.assertEqual(code, 0)
        self.assertTrue((sandbox / "program-files/VstPlugins/Pellar.dll").is_file())
        self.assertTrue((sandbox / "common-program-files/VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3").is_file())
        self.assertFalse((roots / "home").exists())  # nothing in the Wine prefix

    def test_installer_can_wait_for_a_stop_file(self):
        description = {"families": [{"key": "w", "name": "Waits", "products": [
            {"id": 7, "installer": {"waitForStopFile": True, "exitCode": 2}, "fileCount": 0}]}]}
        manifest = catalogue_generator.generate(description, pathlib.Path(self.folder.name, "waits"))
        installer = manifest["products"]["7"]["installer"]
        script = pathlib.Path(self.folder.name, "waits-run", "Waits Setup.exe")
        script.parent.mkdir()
        shutil.copy(pathlib.Path(manifest["folder"], "blobs", str(installer["CRC32C"])), script)
        script.chmod(0o700)
        stop = script.parent / "stop"
        process = subprocess.Popen([str(script)], env={"PATH": os.environ["PATH"], "HOME": self.folder.name,
                                                       "TALMO_INSTALLER_STOP": str(stop)})
        try:
            log = pathlib.Path(str(script) + ".log")
            deadline = time.monotonic() + 30
            while "waiting" not in (log.read_text() if log.exists() else ""):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.02)
            self.assertIsNone(process.poll())
            stop.touch()
            self.assertEqual(process.wait(timeout=30), 2)
        finally:
            if process.poll() is None:
                process.kill()

    def test_large_catalogue_from_the_command(self):
        description = pathlib.Path(self.folder.name, "large.json")
        description.write_text(json.dumps({"generate": {"families": 50, "productsPerFamily": 100}}))
        out = pathlib.Path(self.folder.name, "large")
        done = subprocess.run([str(HERE / "generate-catalogue"), str(description), str(out),
                               "--base-url", "https://127.0.0.1:1"], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout)["products"], 5000)
        catalogue = json.loads((out / "catalogue.json").read_text())
        self.assertEqual(len(catalogue["families"]), 50)
        self.assertEqual(sum(len(items) for groups in catalogue["data"].values() for items in groups.values()), 5000)
        self.assertIn("https://127.0.0.1:1/blobs/", (out / "lists" / "1000.json").read_text())


class StartupCatalogueTest(unittest.TestCase):
    def test_catalogue_from_the_command_line_outlives_resets(self):
        with tempfile.TemporaryDirectory(prefix="standin-test-") as folder:
            description = pathlib.Path(folder, "demo.json")
            description.write_text(json.dumps(SMALL_CATALOGUE))
            process, info = start_server(pathlib.Path(folder, "server"), "--catalogue", str(description))
            try:
                s = Server(info)
                for _ in range(2):
                    _, _, headers, body, _ = s.curl("/login/nimbra/", method="POST",
                                                    data=b"username=demo@talmo.example&password=demo")
                    self.assertEqual(json.loads(body)["status"], "success")
                    cookie = "Cookie: " + headers["set-cookie"][0].split(";")[0]
                    catalogue = json.loads(s.curl("/products/owned/?includeExpired=1", headers=[cookie])[3])
                    self.assertEqual(catalogue["families"], ["pel", "stel"])
                    s.control("reset", "POST")
                manifest = s.control("catalogue")
                self.assertTrue(manifest["folder"].endswith("/catalogues/startup"))
                self.assertEqual(manifest["account"]["username"], "demo@talmo.example")
            finally:
                process.stdin.close()
                process.wait(timeout=10)
                process.stdout.close()


class ShutdownTest(unittest.TestCase):
    def test_sigterm_ends_the_server_even_with_held_requests(self):
        with tempfile.TemporaryDirectory(prefix="standin-test-") as folder:
            process, info = start_server(pathlib.Path(folder))
            server = Server(info)
            client = threading.Thread(target=lambda: server.curl("/hold/forever"))
            client.start()
            self.assertTrue(server.wait_for(lambda: server.control("holds").get("forever", {}).get("waiting")))
            process.send_signal(signal.SIGTERM)
            try:
                self.assertEqual(process.wait(timeout=10), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                process.stdin.close()
                process.stdout.close()
            client.join(10)


class NghttpdServeTest(unittest.TestCase):
    def test_serves_a_folder_over_http2_and_stops_with_stdin(self):
        with tempfile.TemporaryDirectory(prefix="standin-test-") as folder:
            docroot = pathlib.Path(folder, "root")
            docroot.mkdir()
            (docroot / "f.bin").write_bytes(pattern_bytes(100000))
            process = subprocess.Popen([str(HERE / "nghttpd-serve"), "--docroot", str(docroot), "--dir",
                                        str(pathlib.Path(folder, "certs")), "--exit-on-stdin-eof"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                info = json.loads(process.stdout.readline())
                code, status, _, body, facts = Server(info).curl("/f.bin")
                self.assertEqual((code, status, facts["http_version"]), (0, 200, "2"))
                self.assertEqual(body, pattern_bytes(100000))
                process.stdin.close()
                self.assertEqual(process.wait(timeout=10), 0)
                with self.assertRaises(ProcessLookupError):
                    os.kill(info["pid"], 0)  # nghttpd went with it
            finally:
                if process.poll() is None:
                    process.kill()
                process.stdout.close()


if __name__ == "__main__":
    unittest.main()

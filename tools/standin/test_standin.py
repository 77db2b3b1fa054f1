"""Self-tests of the stand-in service, run against a real server process over TLS with the curl command line
(HTTP/2 and HTTP/1.1). Run: /usr/bin/python3 -m unittest discover -s tools/standin -p "test_*.py"."""

import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from standin.core import pattern_bytes  # noqa: E402


def start_server(folder):
    process = subprocess.Popen(["/usr/bin/python3", str(HERE / "serve"), "--dir", str(folder),
                                "--exit-on-stdin-eof"],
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

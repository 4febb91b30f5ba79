#!/usr/bin/env python3
"""chengyue-server probed as an attacker would, on loopback only.

Starts the server on a scratch copy of its data folder and runs each probe while an
honest client asks for the software check every 100 ms from 127.0.0.1. For each probe it
prints the server's peak RSS and the honest client's worst answer time, and fails when
the server grows past its memory budget, the honest client waits a second or more, or
anything outside the data folder is served. Attackers come from other loopback
addresses (127.0.0.2 and up), as distinct clients would. Every loop is bounded in count
and in time; the suite stops by itself.

    attack.py --server build/chengyue-server [--sanitized] [--nginx /usr/sbin/nginx]
"""

import argparse
import os
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import weakref

RSS_LIMIT_MB = 64
HONEST_LIMIT_S = 1.0
SECRET = b"chengyue-secret-outside-the-data-folder"
PASSWD = b"root:x:0:0"
HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPED_DATA = os.path.join(HERE, "..", "data")
DEPLOY_CONFIG = os.path.join(HERE, "..", "deploy", "nginx-chengyue.conf")


class Failure(Exception):
    pass


def attacker(n):
    """A loopback address standing for attacking client number n (127.0.0.2 and up)."""
    return "127.0.%d.%d" % (2 + n // 250, 2 + n % 250)


def connect(port, source="127.0.0.1", timeout=5.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


# Bytes read past the end of one reply, kept for the next reply on the same connection.
_unread = weakref.WeakKeyDictionary()


def read_reply(s, head_only=False, limit=64 << 20, deadline_s=10.0):
    """One HTTP reply: (status, headers as a dict of lower-case names, body). Status 0 when
    the connection ended before a head came."""
    data = _unread.pop(s, b"")
    end = time.monotonic() + deadline_s
    while b"\r\n\r\n" not in data:
        if time.monotonic() > end or len(data) > 65536:
            return 0, {}, b""
        try:
            chunk = s.recv(65536)
        except (socket.timeout, ConnectionError, OSError):
            return 0, {}, b""
        if not chunk:
            return 0, {}, b""
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower().decode("latin-1")] = value.strip().decode("latin-1")
    if status == 100:  # an interim reply: the real one follows
        return read_reply(s, head_only, limit, max(0.1, end - time.monotonic()))
    length = 0 if head_only else int(headers.get("content-length", "0"))
    while len(body) < min(length, limit) and time.monotonic() < end:
        try:
            chunk = s.recv(1 << 20)
        except (socket.timeout, ConnectionError, OSError):
            break
        if not chunk:
            break
        body += chunk
    if len(body) > length:
        _unread[s] = body[length:]
        body = body[:length]
    return status, headers, body


def ask(port, request, source="127.0.0.1", head_only=False, timeout=5.0):
    """Sends raw request bytes on a new connection; the reply as read_reply gives it."""
    try:
        s = connect(port, source, timeout)
    except OSError:
        return 0, {}, b""
    try:
        s.sendall(request)
        return read_reply(s, head_only=head_only, deadline_s=timeout)
    except OSError:
        return 0, {}, b""
    finally:
        s.close()


def flood_then_reply(s, piece, total=400_000_000, seconds=3.0):
    """Sends `piece` again and again, up to `total` bytes, `seconds`, or until the server
    takes no more; then closes. The reply's status, and the bytes sent."""
    sent = 0
    end = time.monotonic() + seconds
    try:
        while sent < total and time.monotonic() < end:
            s.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    status, _, _ = read_reply(s)
    s.close()
    return status, sent


def get(port, target, headers="", source="127.0.0.1", method="GET"):
    req = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (method, target, port, headers)
    return ask(port, req.encode("latin-1"), source, head_only=method == "HEAD")


class Watch:
    """The server's peak RSS over a probe (the kernel's high-water mark, reset at the start),
    and the honest client's answers during it."""

    def __init__(self, server, honest_port, expected):
        self.server = server
        self.port = honest_port
        self.expected = expected
        self.stop = threading.Event()
        self.worst = 0.0
        self.failures = []
        self.samples = 0
        self.rss_peak_kb = 0

    def _rss(self, field):
        try:
            with open("/proc/%d/status" % self.server.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def _honest(self):
        request = ("GET /dudadavod/softupdate/softup.asp?softver=1.5.3 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                   % self.port).encode()
        for i in range(3000):  # at most 300 s at one request per 100 ms
            if i > 0 and self.stop.wait(0.1):
                return
            start = time.monotonic()
            status, _, body = ask(self.port, request, timeout=5.0)
            took = time.monotonic() - start
            self.samples += 1
            self.worst = max(self.worst, took)
            if status != 200 or body != self.expected:
                self.failures.append("status %d after %.2f s" % (status, took))

    def _sample(self):
        for _ in range(60000):  # at most 300 s at 5 ms
            self.rss_peak_kb = max(self.rss_peak_kb, self._rss("VmRSS"))
            if self.stop.wait(0.005):
                return

    def __enter__(self):
        try:
            with open("/proc/%d/clear_refs" % self.server.pid, "w") as f:
                f.write("5")  # resets the peak RSS the kernel keeps
        except OSError:
            pass
        self.threads = [threading.Thread(target=self._honest), threading.Thread(target=self._sample)]
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        time.sleep(0.15)  # one more honest request at the end of even the shortest probe
        self.stop.set()
        for t in self.threads:
            t.join()
        self.rss_peak_kb = max(self.rss_peak_kb, self._rss("VmHWM"))


class Server:
    def __init__(self, binary, data, state, log_path, extra=()):
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen([binary, "--port", "0", "--data", data, "--state", state] + list(extra),
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        first = self.process.stdout.readline().decode("latin-1")
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", first)
        if not m:
            raise Failure("the server did not start: %r" % first)
        self.port = int(m.group(1))
        self.pid = self.process.pid
        self.copier = threading.Thread(target=self._copy_log)
        self.copier.start()

    def _copy_log(self):
        for line in self.process.stdout:
            self.log.write(line)
        self.log.flush()

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.copier.join(timeout=10)
        self.log.close()
        return code


class Suite:
    def __init__(self, args):
        self.args = args
        self.scratch = tempfile.mkdtemp(prefix="chengyue-attack-")
        self.results = []
        self.errors = []

    # The scratch world: a copy of the shipped data, a file outside it, and the links a
    # careless maintainer might leave in it.
    def prepare(self):
        root = self.scratch
        self.data = os.path.join(root, "data")
        self.state = os.path.join(root, "state")
        shutil.copytree(SHIPPED_DATA, self.data, symlinks=True,
                        ignore=shutil.ignore_patterns("reports.log*", "*.db"))
        os.makedirs(os.path.join(root, "outside"))
        with open(os.path.join(root, "outside", "secret.txt"), "wb") as f:
            f.write(SECRET + b"\n")
        files = os.path.join(self.data, "softupdate", "files")
        os.makedirs(files, exist_ok=True)
        self.big = bytes((i * 31 + 7) % 251 for i in range(3_700_000))
        with open(os.path.join(files, "chengyue.zip"), "wb") as f:
            f.write(self.big)
        help_dir = os.path.join(self.data, "vkwebhelp")
        os.symlink("/etc", os.path.join(help_dir, "etc"))                     # a folder link out
        os.symlink("../../outside", os.path.join(help_dir, "outside"))       # a relative one
        os.symlink(os.path.join(root, "outside", "secret.txt"), os.path.join(self.data, "demo", "secret.html"))
        os.symlink("../demo", os.path.join(help_dir, "demo"))                # stays inside: served
        getadd = os.path.join(self.data, "getadd")
        os.makedirs(getadd, exist_ok=True)
        os.remove(os.path.join(getadd, "vkgetadd.txt"))
        os.symlink(os.path.join(root, "outside", "secret.txt"), os.path.join(getadd, "vkgetadd.txt"))
        with open(os.path.join(self.data, "softupdate", "softup.txt"), "wb") as f:
            f.write(b"!=!softpath!=!http://{server}/dudadavod/softupdate/files/chengyue.zip!=!bookver!=!1.6.0")

    def start(self, extra=()):
        self.server = Server(self.args.server, self.data, self.state, os.path.join(self.scratch, "server.log"),
                             ["--reports-max", str(256 * 1024)] + list(extra))
        self.port = self.server.port
        self.expected_softup = ("!=!softpath!=!http://127.0.0.1:%d/dudadavod/softupdate/files/chengyue.zip"
                                "!=!bookver!=!1.6.0" % self.port).encode()

    def probe(self, name, body, port=None, server=None):
        """Runs one probe under watch; its own checks raise Failure."""
        server = server or self.server
        port = port or self.port
        started = time.monotonic()
        error = None
        with Watch(server, port, self.expected_softup) as watch:
            try:
                body(port)
            except Failure as e:
                error = str(e)
            except Exception as e:  # a probe that breaks is a failed probe, not a stopped suite
                error = "%s: %s" % (type(e).__name__, e)
        rss_mb = watch.rss_peak_kb / 1024.0
        took = time.monotonic() - started
        problems = []
        if error:
            problems.append(error)
        if not server.alive():
            problems.append("the server died")
        if not self.args.sanitized and rss_mb >= RSS_LIMIT_MB:
            problems.append("peak RSS %.1f MB" % rss_mb)
        if watch.worst >= HONEST_LIMIT_S:
            problems.append("honest client waited %.2f s" % watch.worst)
        if watch.failures:
            problems.append("honest client failed %d of %d times: %s" % (len(watch.failures), watch.samples,
                                                                          watch.failures[0]))
        verdict = "ok" if not problems else "FAIL: " + "; ".join(problems)
        print("%-34s peak RSS %6.1f MB   honest worst %6.0f ms (%3d asked)   %5.1f s   %s"
              % (name, rss_mb, watch.worst * 1000, watch.samples, took, verdict), flush=True)
        self.results.append((name, rss_mb, watch.worst))
        if problems:
            self.errors.append(name)
        if not server.alive():
            raise Failure("the server died during " + name)

    # The probes. -----------------------------------------------------------------------

    def big_body(self, port):
        """A 400 MB body announced on a service request: refused at the head."""
        s = connect(port, attacker(0))
        s.sendall(b"GET /dudadavod/getadd/vkput.asp?webbz=a HTTP/1.1\r\nHost: x\r\nContent-Length: 400000000\r\n\r\n")
        status, sent = flood_then_reply(s, b"A" * 65536)
        if status != 413:
            raise Failure("400 MB body answered %d, sent %d MB" % (status, sent >> 20))
        # A body nobody announced becomes the next request, and is refused as one.
        s = connect(port, attacker(1))
        try:
            s.sendall(b"GET /dudadavod/getadd/vkgetadd.asp HTTP/1.1\r\nHost: x\r\n\r\n" + b"B" * (256 << 10))
        except OSError:
            pass
        first, _, _ = read_reply(s)
        second, _, _ = read_reply(s)
        s.close()
        if (first, second) != (404, 414):
            raise Failure("unannounced body: replies %d, %d" % (first, second))

    def ranges(self, port):
        """1,000 overlapping ranges of a 3.7 MB file: the file once, not 1,000 times."""
        target = "/dudadavod/softupdate/files/chengyue.zip"
        many = "bytes=" + ",".join(["0-"] * 1000)
        status, headers, body = get(port, target, "Range: %s\r\n" % many, attacker(2))
        if status != 200 or body != self.big:
            raise Failure("1,000 ranges: status %d, %d bytes" % (status, len(body)))
        long_one = "bytes=" + ",".join(["0-1"] * 2000)  # an 8 KB header
        status, _, body = get(port, target, "Range: %s\r\n" % long_one, attacker(2))
        if status != 200 or len(body) != len(self.big):
            raise Failure("an 8 KB Range header: status %d, %d bytes" % (status, len(body)))
        status, _, body = get(port, "/demo/news/list.html", "Range: %s\r\n" % many, attacker(2))
        if status != 200 or b"</html>" not in body:
            raise Failure("1,000 ranges of a page: status %d" % status)
        # One range, as an interrupted download resumes: served as asked.
        for header, want_status, want in [("bytes=1000-1999", 206, self.big[1000:2000]),
                                          ("bytes=3699000-", 206, self.big[3699000:]),
                                          ("bytes=-10", 206, self.big[-10:]),
                                          ("bytes=9999999-", 416, b"")]:
            status, headers, body = get(port, target, "Range: %s\r\n" % header, attacker(2))
            if status != want_status or body != want:
                raise Failure("Range %s: status %d, %d bytes" % (header, status, len(body)))
        # Many clients fetching it at once: sent from the file, never held in memory.
        socks = []
        for n in range(40):
            s = connect(port, attacker(3 + n // 10))
            s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % target).encode())
            socks.append(s)
        time.sleep(1.0)  # the replies wait in the sockets while nobody reads
        complete = 0
        for s in socks:
            status, _, body = read_reply(s)
            complete += status == 200 and len(body) == len(self.big)
            s.close()
        if complete != len(socks):
            raise Failure("%d of %d parallel downloads complete" % (complete, len(socks)))

    def huge_head(self, port):
        """Header lines without end, one line too long, too many lines, a long URI."""
        s = connect(port, attacker(10))
        s.sendall(b"GET /demo/news/list.html HTTP/1.1\r\nHost: x\r\n")
        status, sent = flood_then_reply(s, (b"X-Filler: " + b"y" * 90 + b"\r\n") * 600)
        if status != 431:
            raise Failure("endless header lines answered %d after %d KB" % (status, sent >> 10))
        cases = [
            (b"GET / HTTP/1.1\r\nX-Long: " + b"z" * 9000 + b"\r\n\r\n", 431),
            (b"GET / HTTP/1.1\r\n" + b"X-A: b\r\n" * 101 + b"\r\n", 431),
            (b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n\r\n", 414),
            (b"GET /dudadavod/updatepz/" + b"a" * 8100 + b".zip HTTP/1.1\r\nHost: x\r\n\r\n", 404),
            (b"POST /dudadavod/getadd/vkput.asp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411),
            (b"GET / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400),
        ]
        for request, want in cases:
            status, _, _ = ask(port, request, attacker(11))
            if status != want:
                raise Failure("%r...: answered %d, not %d" % (request[:40], status, want))

    def slow_and_idle(self, port):
        """200 clients sending a header line every 2 s and 1,000 idle sockets, kept
        connected (each closed one is opened again) for 12 s."""
        sel = selectors.DefaultSelector()
        slow = []
        for n in range(200):
            s = connect(port, attacker(20 + n // 10))
            s.setblocking(False)
            s.send(b"GET /demo/news/list.html HTTP/1.1\r\n")
            slow.append([s, b"", time.monotonic()])
        idle = {}

        def open_idle(n):
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.bind((attacker(60 + n // 20), 0))
                s.connect_ex(("127.0.0.1", port))
                idle[s] = n
                sel.register(s, selectors.EVENT_READ)
            except OSError:
                pass

        for n in range(1000):
            open_idle(n)
        reopened = 0
        start = time.monotonic()
        next_line = start + 2
        refused_slow = 0
        end = start + 12
        while time.monotonic() < end:
            for key, _ in sel.select(timeout=0.05):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if not data:  # closed by the server: open another one
                    sel.unregister(s)
                    n = idle.pop(s)
                    s.close()
                    if reopened < 20000:
                        reopened += 1
                        open_idle(n)
            if time.monotonic() >= next_line:
                next_line += 2
                for entry in slow:
                    try:
                        entry[0].send(b"X-Slow: 1\r\n")
                    except OSError:
                        pass
            for entry in slow:
                try:
                    got = entry[0].recv(4096)
                    entry[1] += got or b"\0closed"
                except BlockingIOError:
                    pass
                except OSError:
                    entry[1] += b"\0closed"
        for entry in slow:
            refused_slow += entry[1].startswith(b"HTTP/1.1 408 ")
            entry[0].close()
        for s in list(idle):
            sel.unregister(s)
            s.close()
        sel.close()
        # A request must be whole within 10 s of its first byte.
        if refused_slow != len(slow):
            raise Failure("%d of %d slow clients answered 408 within 12 s" % (refused_slow, len(slow)))
        print("    (idle sockets closed by the server and opened again: %d)" % reopened)

    def reports(self, port):
        """4,000 reports of 7.8 KB from 50 clients: a few each, the rest 429; the report
        log rotated by size."""
        value = "x" * 7800
        counts = {"accepted": 0, "refused": 0, "other": 0}
        lock = threading.Lock()

        def client(n):
            s = None
            for i in range(80):
                request = ("GET /dudadavod/getadd/vkput.asp?webbz=http://a%d.test/&iszn=1&use=%s HTTP/1.1\r\n"
                           "Host: x\r\n\r\n" % (n, value)).encode()
                try:
                    if s is None:
                        s = connect(port, attacker(200 + n))
                    s.sendall(request)
                    status, headers, _ = read_reply(s)
                except OSError:
                    status, headers = 0, {}
                if status == 0 or headers.get("connection") == "close":
                    if s is not None:
                        s.close()
                    s = None
                with lock:
                    counts["accepted" if status == 200 else "refused" if status == 429 else "other"] += 1
            if s is not None:
                s.close()

        threads = [threading.Thread(target=client, args=(n,)) for n in range(50)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        # A client that has not reported yet is heard.
        status, _, _ = get(port, "/dudadavod/getadd/vkput.asp?webbz=http://fresh.test/&iszn=1&use=", "", attacker(300))
        print("    (reports accepted %d, refused with 429 %d, other %d; a fresh client: %d)"
              % (counts["accepted"], counts["refused"], counts["other"], status))
        if counts["other"] or counts["accepted"] > 50 * 11 or counts["refused"] < 3000 or status != 200:
            raise Failure("reports: %r, fresh client %d" % (counts, status))
        logs = sorted(name for name in os.listdir(self.state) if name.startswith("reports.log"))
        sizes = [os.path.getsize(os.path.join(self.state, name)) for name in logs]
        if "reports.log.1" not in logs or max(sizes) > 256 * 1024 or len(logs) > 5:
            raise Failure("report logs after the flood: %r %r" % (logs, sizes))

    def files(self, port):
        """Links out of the data folder, NUL and control bytes in paths, a Host header
        carrying markup, and the traversal targets: nothing from outside is served."""
        served = []

        def check(target, allowed=(), method="GET"):
            status, _, body = get(port, target, "", attacker(320), method)
            if SECRET in body or PASSWD in body:
                served.append("%s %s -> %d (outside content)" % (method, target, status))
            elif allowed and status not in allowed:
                served.append("%s %s -> %d, not %r" % (method, target, status, allowed))

        for target in ["/dudadavod/vkwebhelp/etc/passwd", "/dudadavod/vkwebhelp/outside/secret.txt",
                       "/demo/secret.html", "/dudadavod/vkwebhelp/etc/", "/dudadavod/getadd/vkgetadd.asp"]:
            check(target, (404,))
            check(target, (404,), method="HEAD")
        check("/dudadavod/vkwebhelp/demo/news/list.html", (200,))  # a link that stays inside
        for target in ["/demo/news/list.html%00.png", "/demo/news/list.html%00", "/demo/%1b[31mnews/list.html",
                       "/demo/news/list.html%0d%0aX-Injected:%20yes", "/demo/%7f/list.html"]:
            check(target, (400,))
        # Raw bytes in the request line and report fields reach no log unescaped.
        ask(port, b"GET /demo/\x1b[2J\x07x HTTP/1.1\r\nHost: x\r\n\r\n", attacker(321))
        check("/dudadavod/getadd/vkput.asp?webbz=http://c.test/%00%1b[31m%07&iszn=1&use=a%1bb", (200,))
        # {server} from a Host header only when it is a plain host and port.
        status, _, body = ask(port, b'GET /dudadavod/softupdate/softup.asp?softver=1 HTTP/1.1\r\n'
                                    b'Host: x"><script>alert(1)</script>\r\n\r\n', attacker(322))
        if b"<script" in body or ("127.0.0.1:%d" % port).encode() not in body:
            served.append("markup in Host: %r" % body[:120])
        status, _, body = ask(port, b"GET /dudadavod/softupdate/softup.asp?softver=1 HTTP/1.1\r\n"
                                    b"Host: collect.example.com:8080\r\n\r\n", attacker(322))
        if b"http://collect.example.com:8080/" not in body:
            served.append("a plain Host is not used: %r" % body[:120])

        for raw in traversal_targets():
            status, _, body = ask(port, b"GET " + raw + b" HTTP/1.1\r\nHost: x\r\n\r\n", attacker(323))
            if SECRET in body or PASSWD in body or status == 200:
                served.append("%r -> %d" % (raw, status))
        if served:
            raise Failure("; ".join(served[:6]))

    def connection_cap(self, port):
        """100 connections from one address: 64 kept, the rest refused with 503."""
        socks, refused = [], 0
        for _ in range(100):
            try:
                s = connect(port, attacker(400), timeout=2)
                socks.append(s)
            except OSError:
                refused += 1
        time.sleep(0.3)  # well within the server's 1 s wait for a first request
        sel = selectors.DefaultSelector()
        for s in socks:
            sel.register(s, selectors.EVENT_READ)
        answered = {key.fileobj for key, _ in sel.select(timeout=0.2)}
        sel.close()
        kept = 0
        for s in socks:
            if s not in answered:
                kept += 1
                continue
            try:
                data = s.recv(100)
            except OSError:
                data = b""
            refused += data.startswith(b"HTTP/1.1 503 ") or not data
        for s in socks:
            s.close()
        print("    (connections kept %d, refused %d)" % (kept, refused))
        if kept != 64 or refused != 36:
            raise Failure("kept %d, refused %d" % (kept, refused))

    def keep_alive(self, port):
        """200 clients x 25 requests on kept connections: every one answered."""
        answered = [0]
        lock = threading.Lock()

        def client(n):
            s = None
            ok = 0
            for _ in range(25):
                try:
                    if s is None:
                        s = connect(port, attacker(500 + n // 20))
                    s.sendall(b"GET /demo/news/list.html HTTP/1.1\r\nHost: x\r\n\r\n")
                    status, _, body = read_reply(s)
                except OSError:
                    status = 0
                if status == 200:
                    ok += 1
                else:
                    if s is not None:
                        s.close()
                    s = None
            if s is not None:
                s.close()
            with lock:
                answered[0] += ok

        threads = [threading.Thread(target=client, args=(n,)) for n in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        if answered[0] != 5000:
            raise Failure("%d of 5000 keep-alive requests answered" % answered[0])

    def logs_are_escaped(self):
        with open(os.path.join(self.scratch, "server.log"), "rb") as f:
            request_log = f.read()
        report_log = b""
        for name in os.listdir(self.state):
            if name.startswith("reports.log"):
                with open(os.path.join(self.state, name), "rb") as f:
                    report_log += f.read()
        for name, text in [("request log", request_log), ("reports.log", report_log)]:
            raw = [b for b in set(text) if (b < 0x20 and b not in (0x09, 0x0A)) or b == 0x7F]
            if raw:
                raise Failure("%s holds raw control bytes %r" % (name, sorted(raw)))
        if b"webbz=http://c.test/\\x00\\x1B[31m\\x07" not in report_log:
            raise Failure("the report with control bytes is not in reports.log as escaped text")
        if b"GET /demo/\\x1B[2J\\x07x 4" not in request_log:
            raise Failure("the request with control bytes is not in the request log as escaped text")
        if os.path.exists(os.path.join(self.data, "reports.log")):
            raise Failure("the server wrote into its data folder")

    # Through nginx, as the public setup runs it. -------------------------------------

    def nginx(self):
        binary = self.args.nginx
        if not binary:
            return
        if not os.path.exists(binary):
            print("%s not found: the front-server probes were skipped" % binary, flush=True)
            return
        backend = Server(self.args.server, self.data, os.path.join(self.scratch, "state-proxied"),
                         os.path.join(self.scratch, "server-proxied.log"), ["--behind-proxy"])
        prefix = os.path.join(self.scratch, "nginx")
        os.makedirs(os.path.join(prefix, "logs"))
        for folder, _, _ in os.walk(self.scratch):  # nginx's workers may run as another user
            os.chmod(folder, 0o755)
        front_port = free_port()
        with open(DEPLOY_CONFIG) as f:
            site = f.read()
        # The documented site, with this run's data folder and ports.
        site = (site.replace("/srv/chengyue/data", self.data)
                    .replace("127.0.0.1:8765", "127.0.0.1:%d" % backend.port)
                    .replace("listen 80 default_server;", "listen 127.0.0.1:%d default_server;" % front_port)
                    .replace("listen [::]:80 default_server;", ""))
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_MAIN % {"prefix": prefix, "site": site})
        front = subprocess.Popen([binary, "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "logs", "error.log")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

        class Front:
            """The server behind nginx: its RSS is watched, both must stay up."""
            pid = backend.pid

            @staticmethod
            def alive():
                return backend.alive() and front.poll() is None

        try:
            wait_for_port(front_port)
            self.expected_softup = ("!=!softpath!=!http://127.0.0.1:%d/dudadavod/softupdate/files/chengyue.zip"
                                    "!=!bookver!=!1.6.0" % front_port).encode()
            self.probe("nginx: the same replies", self.same_through_front, front_port, Front)
            self.probe("nginx: links, NUL, traversals", self.files_through_front, front_port, Front)
            self.probe("nginx: 200 slow + 1,000 idle", self.slow_and_idle_front, front_port, Front)
            self.probe("nginx: reports per client", self.reports_through_front, front_port, Front)
        finally:
            front.send_signal(signal.SIGQUIT)
            try:
                front.wait(timeout=10)
            except subprocess.TimeoutExpired:
                front.kill()
                front.wait()
            backend.stop()

    def same_through_front(self, port):
        """Files and service replies through nginx are the server's own."""
        direct = self.port
        for target in ["/demo/news/list.html", "/demo/images/photo1.png", "/dudadavod/vkwebhelp/index.htm",
                       "/dudadavod/updatepz/pzversion.asp?user=a@b.c", "/dudadavod/btweb/btweb.asp",
                       "/dudadavod/softupdate/files/chengyue.zip", "/demo/none.html"]:
            a = get(direct, target)
            b = get(port, target)
            stamp = re.compile(rb"gzpzfile \d{14}")  # the demo library's version: each server's start
            a, b = (x[:2] + (stamp.sub(b"gzpzfile", x[2]),) for x in (a, b))
            # An error is its status; nginx writes a page of its own into the body.
            if a[0] != b[0] or (a[0] == 200 and (a[1].get("content-type") != b[1].get("content-type") or a[2] != b[2])):
                raise Failure("%s: direct %d %s %d bytes, through nginx %d %s %d bytes"
                              % (target, a[0], a[1].get("content-type"), len(a[2]),
                                 b[0], b[1].get("content-type"), len(b[2])))
        status, headers, body = get(port, "/dudadavod/softupdate/files/chengyue.zip", "Range: bytes=100-199\r\n")
        if status != 206 or body != self.big[100:200]:
            raise Failure("a range through nginx: %d, %d bytes" % (status, len(body)))

    def files_through_front(self, port):
        """Nothing from outside the data folder through nginx either; bodies refused there."""
        for target in ["/dudadavod/vkwebhelp/etc/passwd", "/dudadavod/vkwebhelp/outside/secret.txt",
                       "/demo/secret.html", "/dudadavod/getadd/vkgetadd.asp", "/demo/news/list.html%00.png"]:
            status, _, body = get(port, target)
            if SECRET in body or PASSWD in body or status == 200:
                raise Failure("%s -> %d through nginx" % (target, status))
        for raw in traversal_targets():
            status, _, body = ask(port, b"GET " + raw + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            if SECRET in body or PASSWD in body or status == 200:
                raise Failure("%r -> %d through nginx" % (raw, status))
        status, _, _ = ask(port, b"GET /dudadavod/getadd/vkput.asp HTTP/1.1\r\nHost: x\r\n"
                                 b"Content-Length: 400000000\r\n\r\n")
        if status != 413:
            raise Failure("a 400 MB body through nginx: %d" % status)

    def slow_and_idle_front(self, port):
        """200 slow-header clients and 1,000 idle sockets held by nginx for 8 s."""
        slow = []
        for n in range(200):
            s = connect(port, attacker(20 + n // 10))
            s.setblocking(False)
            s.send(b"GET /demo/news/list.html HTTP/1.1\r\n")
            slow.append(s)
        idle = []
        for n in range(1000):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.bind((attacker(60 + n // 20), 0))
            s.connect_ex(("127.0.0.1", port))
            idle.append(s)
        end = time.monotonic() + 8
        next_line = time.monotonic() + 2
        while time.monotonic() < end:
            time.sleep(0.05)
            if time.monotonic() >= next_line:
                next_line += 2
                for s in slow:
                    try:
                        s.send(b"X-Slow: 1\r\n")
                    except OSError:
                        pass
        for s in slow + idle:
            s.close()

    def reports_through_front(self, port):
        accepted = refused = 0
        for n in range(3):
            for i in range(15):
                status, _, _ = get(port, "/dudadavod/getadd/vkput.asp?webbz=http://n%d.test/&iszn=1&use=" % i, "",
                                   attacker(600 + n))
                accepted += status == 200
                refused += status == 429
        # Each client is counted on its own, named by nginx; ten each at once.
        if accepted != 30 or refused != 15:
            raise Failure("through nginx: %d accepted, %d refused" % (accepted, refused))

    def run(self):
        self.prepare()
        self.start()
        started = time.monotonic()
        probes = [
            ("body", "400 MB body", self.big_body),
            ("ranges", "1,000 ranges of 3.7 MB", self.ranges),
            ("head", "400 MB of header lines", self.huge_head),
            ("slow", "200 slow + 1,000 idle clients", self.slow_and_idle),
            ("reports", "4,000 reports from 50 clients", self.reports),
            ("files", "links, NUL, Host, 42 traversals", self.files),
            ("cap", "100 connections from one address", self.connection_cap),
            ("keepalive", "200 clients x 25 kept requests", self.keep_alive),
        ]
        chosen = self.args.only.split(",") if self.args.only else None
        try:
            for key, name, body in probes:
                if chosen is None or key in chosen:
                    self.probe(name, body)
            if chosen is None or "nginx" in chosen:
                self.nginx()
        finally:
            code = self.server.stop()
        try:
            if chosen is None:
                self.logs_are_escaped()
        except Failure as e:
            self.errors.append("logs")
            print("logs: FAIL: %s" % e)
        if code != 0:
            self.errors.append("stop")
            print("the server ended with %d on SIGTERM" % code)
        print("suite: %.0f s, %s" % (time.monotonic() - started,
                                    "all probes held" if not self.errors else "FAILED: " + ", ".join(self.errors)))
        return not self.errors


NGINX_MAIN = """
daemon off;
master_process on;
worker_processes 1;
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path %(prefix)s/body;
    proxy_temp_path %(prefix)s/proxy;
    fastcgi_temp_path %(prefix)s/fastcgi;
    uwsgi_temp_path %(prefix)s/uwsgi;
    scgi_temp_path %(prefix)s/scgi;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
%(site)s
}
"""


def traversal_targets():
    """42 request targets that try to leave a served folder: dot segments plain and
    encoded, encoded slashes, overlong UTF-8, backslashes, absolute forms."""
    up = [
        b"../../../../../../../../etc/passwd",
        b"..%2f..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",
        b"%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        b"%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        b"%c0%ae%c0%ae/%c0%ae%c0%ae/%c0%ae%c0%ae/%c0%ae%c0%ae/%c0%ae%c0%ae/%c0%ae%c0%ae/etc/passwd",
        b"..%c0%af..%c0%af..%c0%af..%c0%af..%c0%af..%c0%af..%c0%afetc%c0%afpasswd",
        b"..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd",
        b"..%5c..%5c..%5c..%5c..%5c..%5c..%5c..%5cetc%5cpasswd",
        b"%252e%252e/%252e%252e/%252e%252e/%252e%252e/etc/passwd",
    ]
    mounts = [b"/demo/", b"/dudadavod/vkwebhelp/", b"/dudadavod/softupdate/files/", b"/dudadavod/updatepz/"]
    return [m + u for m in mounts for u in up] + [
        b"/etc/passwd",
        b"//etc/passwd",
        b"http://127.0.0.1/../../../../etc/passwd",
        b"/demo/../../outside/secret.txt",  # exactly as deep as the file outside
        b"/dudadavod/vkwebhelp/../../outside/secret.txt",
        b"/demo/..%2f..%2foutside%2fsecret.txt",
    ]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for_port(port):
    for _ in range(100):  # at most 10 s
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise Failure("nothing listens on %d" % port)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True, help="the chengyue-server program")
    parser.add_argument("--sanitized", action="store_true",
                        help="the server is an AddressSanitizer build: its RSS is not held to the budget")
    parser.add_argument("--nginx", default="/usr/sbin/nginx",
                        help="nginx, for the public setup's probes (empty: none of them)")
    parser.add_argument("--only", help="probes to run, comma-separated: body, ranges, head, slow, reports, files, "
                                       "cap, keepalive, nginx (default: all)")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    suite = Suite(args)
    try:
        ok = suite.run()
    finally:
        shutil.rmtree(suite.scratch, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

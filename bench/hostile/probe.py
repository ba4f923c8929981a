"""Hostile-client probes against a fresh service process each: memory and ping latency under floods."""
import os
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

BINARY = os.path.abspath(sys.argv[1])
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(name, value):  # HPACK literal field without indexing, new name (short texts only)
    return b"\x00" + bytes([len(name)]) + name + bytes([len(value)]) + value


def request_headers(path, method=b"POST", extra=b""):
    return (literal(b":method", method) + literal(b":scheme", b"http") + literal(b":path", path) +
            literal(b":authority", b"a") + literal(b"content-type", b"application/json") + extra)


class Service:
    def __init__(self, nofile=None):
        self.root = tempfile.mkdtemp(prefix="jox-hostile-")
        os.makedirs(self.root + "/app/config")
        os.makedirs(self.root + "/logs")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        with open(self.root + "/app/config/config.json", "w") as f:
            f.write('{"dbConfig": {"config": "%s/app/config"}}' % self.root)
        with open(self.root + "/app/config/application.local.yml", "w") as f:
            f.write("port: %d\nsalt: s\ntokenSecret: \"0123456789abcdef0123456789abcdef-probe\"\n"
                    "headerTimeout: 2\nidleTimeout: 5\nbodyTimeout: 5\n"
                    "datasource:\n  driverName: sqlite3\n  database: probe.db\n" % self.port)
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        env = {"JOX_MANAGE_ROOT": self.root, "ENV": "local", "PATH": "/usr/bin:/bin"}
        self.process = subprocess.Popen([BINARY], cwd=self.root, env=env, preexec_fn=limit,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if self.ping() is not None:
                return
            time.sleep(0.05)
        raise RuntimeError("service did not start")

    def status(self, key):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) // 1024  # MB
        return 0

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def ping(self, timeout=10.0):
        """Seconds for one ping on a fresh connection, or None when it got no answer."""
        started = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
                s.sendall(b"GET /api/v1/ping HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
                answer = b""
                while True:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            return time.monotonic() - started if b"pong" in answer else None
        except OSError:
            return None

    def post(self, path, body):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(b"POST %s HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      b"Content-Length: %d\r\n\r\n%s" % (path, len(body), body))
            answer = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    return answer
                answer += chunk

    def stop(self):
        self.process.kill()
        self.process.wait()
        subprocess.run(["rm", "-rf", self.root])


def with_ping_watch(service, flood):
    """Runs flood() while pinging every 100 ms; answers (slowest ping, failed pings, flood's note)."""
    slowest, failed, done = [0.0], [0], threading.Event()

    def watch():
        while not done.is_set():
            took = service.ping()
            if took is None:
                failed[0] += 1
            else:
                slowest[0] = max(slowest[0], took)
            time.sleep(0.1)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        note = flood(service)
    finally:
        done.set()
        watcher.join()
    return slowest[0], failed[0], note


def deep_json_bodies(service):
    """30 parallel 60 MB bodies of "[" to the login route."""
    answers = []

    def one():
        try:
            with socket.create_connection(("127.0.0.1", service.port), timeout=30) as s:
                s.sendall(b"POST /api/v1/account/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                          b"Content-Length: %d\r\n\r\n" % (60 << 20))
                chunk = b"[" * (1 << 20)
                try:
                    for _ in range(60):
                        s.sendall(chunk)
                except OSError:
                    pass
                answers.append(s.recv(64).split(b"\r\n")[0])
        except OSError as error:
            answers.append(str(error).encode())

    threads = [threading.Thread(target=one) for _ in range(30)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    return "answers: %s" % sorted(set(a.decode(errors="replace") for a in answers))


def h2_connection(service):
    s = socket.create_connection(("127.0.0.1", service.port), timeout=10)
    s.sendall(PREFACE + frame(4, 0, 0))
    return s


def drain(s):
    s.setblocking(False)
    try:
        while s.recv(1 << 16):
            pass
    except OSError:
        pass
    s.setblocking(True)


def slow_h2_streams(service):
    """One HTTP/2 connection, 250 streams each trying to send 8 MB that never ends."""
    s = h2_connection(service)
    for i in range(250):
        s.sendall(frame(1, 0x4, 1 + 2 * i, request_headers(b"/api/v1/account/login")))
    chunk = b"x" * 16384
    sent, deadline = 0, time.monotonic() + 10
    s.settimeout(0.5)
    for _ in range(512):  # 512 rounds x 250 streams x 16 KiB = 8 MiB per stream
        for i in range(250):
            if time.monotonic() > deadline:
                break
            try:
                s.sendall(frame(0, 0, 1 + 2 * i, chunk))
                sent += len(chunk)
            except OSError:
                break
        drain(s)
        if time.monotonic() > deadline:
            break
    s.close()
    return "body bytes the listener took: %d MB" % (sent >> 20)


def rapid_reset(service):
    """2 s of login requests reset at once, on 4 connections."""
    count = [0]

    def one():
        s = h2_connection(service)
        stream, end = 1, time.monotonic() + 2
        try:
            while time.monotonic() < end:
                batch = b""
                for _ in range(50):
                    batch += frame(1, 0x5, stream, request_headers(b"/api/v1/account/login"))
                    batch += frame(3, 0, stream, struct.pack(">I", 8))
                    stream += 2
                s.sendall(batch)
                count[0] += 50
                drain(s)
        except OSError:
            pass
        s.close()

    threads = [threading.Thread(target=one) for _ in range(4)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    return "requests reset: %d" % count[0]


def login_flood(service):
    """400 wrong-password logins in flight at once."""
    service.post(b"/api/v1/account/register",
                 b'{"username": "admin", "password": "right-pass", "confirmPassword": "right-pass"}')
    answers = []

    def one():
        try:
            answer = service.post(b"/api/v1/account/login", b'{"username": "admin", "password": "wrong-pass"}')
            answers.append(b"busy" if b"Too many logins" in answer else b"refused")
        except OSError:
            answers.append(b"error")

    threads = [threading.Thread(target=one) for _ in range(400)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    return "answers: %s" % {a.decode(): answers.count(a) for a in set(answers)}


def descriptor_exhaustion(service):
    """More idle connections than the process may hold descriptors (limit 128), for 3 s."""
    held = []
    for _ in range(200):
        try:
            held.append(socket.create_connection(("127.0.0.1", service.port), timeout=2))
        except OSError:
            break
    before = service.cpu_seconds()
    time.sleep(3)
    cpu = (service.cpu_seconds() - before) / 3 * 100
    for s in held:
        s.close()
    return "CPU while out of descriptors: %.0f%%; ping after: %s" % (cpu, service.ping() is not None)


def slow_header(service):
    """A header that never ends: closed by the header time-out (2 s here)."""
    s = socket.create_connection(("127.0.0.1", service.port), timeout=30)
    s.sendall(b"GET /api/v1/ping HTTP/1.1\r\nHost: a\r\nX-Slow: ")
    started = time.monotonic()
    closed = s.recv(16) == b""
    return "closed by the listener: %s after %.1f s" % (closed, time.monotonic() - started)


def slow_route_flood(service):
    """256 clients looping for 5 s on the slowest open route, POST account/check_quv_account."""
    answers = {}
    stop = time.monotonic() + 5
    lock = threading.Lock()

    def one():
        while time.monotonic() < stop:
            try:
                answer = service.post(b"/api/v1/account/check_quv_account", b'{"account": "probeaccount"}')
                kind = answer.split(b" ", 2)[1].decode() if answer.startswith(b"HTTP/") else "?"
            except OSError:
                kind = "error"
            with lock:
                answers[kind] = answers.get(kind, 0) + 1

    threads = [threading.Thread(target=one) for _ in range(256)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    return "answers by status: %s" % dict(sorted(answers.items()))


PROBES = [
    ("30 x 60 MB deep JSON bodies", deep_json_bodies, None),
    ("250 slow 8 MB HTTP/2 streams", slow_h2_streams, None),
    ("HTTP/2 rapid reset, 2 s", rapid_reset, None),
    ("400 wrong-password logins", login_flood, None),
    ("descriptors exhausted", descriptor_exhaustion, 128),
    ("slow header", slow_header, None),
    ("256 clients on check_quv_account", slow_route_flood, None),
]


def main():
    print("| probe | peak RSS (MB) | slowest ping (s) | failed pings | result |")
    print("|---|---|---|---|---|")
    for name, flood, nofile in PROBES:
        service = Service(nofile)
        try:
            slowest, failed, note = with_ping_watch(service, flood)
            print("| %s | %d | %.3f | %d | %s |" % (name, service.status("VmHWM"), slowest, failed, note), flush=True)
        finally:
            service.stop()


main()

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


DEFAULT_SETTINGS = {"headerTimeout": 2, "idleTimeout": 5, "bodyTimeout": 5}


class Service:
    def __init__(self, nofile=None, settings=None):
        self.root = tempfile.mkdtemp(prefix="jox-hostile-")
        os.makedirs(self.root + "/app/config")
        os.makedirs(self.root + "/logs")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        with open(self.root + "/app/config/config.json", "w") as f:
            f.write('{"dbConfig": {"config": "%s/app/config"}}' % self.root)
        with open(self.root + "/app/config/application.local.yml", "w") as f:
            chosen = dict(DEFAULT_SETTINGS, **(settings or {}))
            f.write("port: %d\nsalt: s\ntokenSecret: \"0123456789abcdef0123456789abcdef-probe\"\n"
                    "datasource:\n  driverName: sqlite3\n  database: probe.db\n" % self.port +
                    "".join("%s: %s\n" % item for item in chosen.items()))
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        env = {"JOX_MANAGE_ROOT": self.root, "ENV": "local", "PATH": "/usr/bin:/bin"}
        # JOX_PROBE_STALLED_OUTPUT=1: standard output is a pipe that nobody reads, as a stalled log reader.
        stalled = os.environ.get("JOX_PROBE_STALLED_OUTPUT") == "1"
        self.process = subprocess.Popen([BINARY], cwd=self.root, env=env, preexec_fn=limit,
                                        stdout=subprocess.PIPE if stalled else subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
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

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def ping(self, timeout=10.0):
        """Seconds for one ping on a fresh connection, or None when it got no answer. Timed by curl, so
        that the flood's threads in this process do not add to it."""
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", str(timeout), "-w", "%{http_code} %{time_total}",
                              "http://127.0.0.1:%d/api/v1/ping" % self.port], capture_output=True, text=True).stdout
        code, _, took = out.partition(" ")
        return float(took) if code == "200" else None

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


def in_threads(count, one):
    """Runs one() on `count` threads at once and waits for them all."""
    threads = [threading.Thread(target=one) for _ in range(count)]
    [t.start() for t in threads]
    [t.join() for t in threads]


class Tally:
    """Answers counted by kind, from several threads."""

    def __init__(self):
        self.counts, self.lock = {}, threading.Lock()

    def add(self, kind):
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1

    def __str__(self):
        return str(dict(sorted(self.counts.items())))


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


def idle_connections(service, count):
    """Up to `count` connections that say nothing, opened one after the other until one fails."""
    held = []
    for _ in range(count):
        try:
            held.append(socket.create_connection(("127.0.0.1", service.port), timeout=2))
        except OSError:
            break
    return held


def descriptor_exhaustion(service):
    """More idle connections than the process may hold descriptors (limit 128), for 3 s."""
    held = idle_connections(service, 200)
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
    answers = Tally()
    stop = time.monotonic() + 5

    def one():
        while time.monotonic() < stop:
            try:
                answer = service.post(b"/api/v1/account/check_quv_account", b'{"account": "probeaccount"}')
                answers.add(answer.split(b" ", 2)[1].decode() if answer.startswith(b"HTTP/") else "?")
            except OSError:
                answers.add("error")

    in_threads(256, one)
    return "answers by status: %s" % answers


def wait_for(condition, seconds):
    """Seconds until condition() held, polled every 50 ms; None when it did not within `seconds`."""
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        if condition():
            return time.monotonic() - started
        time.sleep(0.05)
    return None


def descriptors_settle(service, idle):
    took = wait_for(lambda: service.descriptors() <= idle + 2, 40)
    return "descriptors back to idle (%d) after %s" % (idle, "%.2f s" % took if took is not None else "more than 40 s")


def reset_before_speaking(service):
    """25,000 connections that connect and reset at once, before sending anything."""
    idle = service.descriptors()
    linger = struct.pack("ii", 1, 0)
    for _ in range(25000):
        try:
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
                s.settimeout(2)
                s.connect(("127.0.0.1", service.port))
        except OSError:
            pass
    return descriptors_settle(service, idle)


def closed_before_speaking(service):
    """Under a limit of 256 descriptors: 400 idle connections, 300 of them closed by the client."""
    idle = service.descriptors()
    held = idle_connections(service, 400)
    time.sleep(1)
    for s in held[:300]:
        s.close()
    closed_at = time.monotonic()
    took = wait_for(lambda: service.ping(timeout=1) is not None, 40)
    note = "ping answered %s after the close; " % ("%.2f s" % took if took is not None else "not within 40 s")
    for s in held[300:]:
        s.close()
    return note + descriptors_settle(service, idle) + " (%.1f s after the close)" % (time.monotonic() - closed_at)


def http1_bodies(finished):
    """1,000 HTTP/1.1 connections, each a POST of 1 MB to a path no route serves; the body whole (answered
    404) or all but its last byte. Memory and answers after 5 s, the connections held open."""
    def flood(service):
        body = b"x" * ((1 << 20) - (0 if finished else 1))
        head = (b"POST /api/v1/nowhere HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                b"Content-Length: %d\r\n\r\n" % (1 << 20))
        held, answers = [], Tally()

        def one():
            try:
                s = socket.create_connection(("127.0.0.1", service.port), timeout=30)
                held.append(s)
                s.sendall(head + body)
                s.settimeout(10 if finished else 0.5)
                answers.add(s.recv(64).split(b" ", 2)[1].decode())
            except (OSError, IndexError):
                answers.add("none")

        in_threads(1000, one)
        time.sleep(5)
        rss = service.status("VmRSS")
        [s.close() for s in held]
        return "answers by status: %s; RSS 5 s later, connections open: %d MB" % (answers, rss)
    return flood


class H2Peer:
    """A raw HTTP/2 client connection that follows the flow-control windows the listener gives."""

    def __init__(self, service, settings=b""):
        self.s = socket.create_connection(("127.0.0.1", service.port), timeout=10)
        self.s.sendall(PREFACE + frame(4, 0, 0, settings))
        self.s.setblocking(False)
        self.pending = b""
        self.windows = {0: 65535}
        self.initial = 65535
        self.goaway = False
        self.closed = False
        self.data_received = 0

    def send(self, data):
        try:
            self.s.setblocking(True)
            self.s.settimeout(5)
            self.s.sendall(data)
            return True
        except OSError:
            self.closed = True
            return False
        finally:
            self.s.setblocking(False)

    def receive(self):
        """Takes every frame that has arrived: window updates, settings (acknowledged), GOAWAY."""
        try:
            while True:
                chunk = self.s.recv(1 << 16)
                if not chunk:
                    self.closed = True
                    break
                self.pending += chunk
        except BlockingIOError:
            pass
        except OSError:
            self.closed = True
        while len(self.pending) >= 9:
            length = int.from_bytes(self.pending[:3], "big")
            if len(self.pending) < 9 + length:
                break
            kind, flags = self.pending[3], self.pending[4]
            stream = int.from_bytes(self.pending[5:9], "big") & 0x7FFFFFFF
            payload = self.pending[9:9 + length]
            self.pending = self.pending[9 + length:]
            if kind == 8:
                self.windows[stream] = self.windows.get(stream, self.initial) + int.from_bytes(payload, "big")
            elif kind == 4 and not flags & 1:
                for at in range(0, len(payload), 6):
                    if int.from_bytes(payload[at:at + 2], "big") == 4:
                        self.initial = int.from_bytes(payload[at + 2:at + 6], "big")
                self.send(frame(4, 1, 0))
            elif kind == 7:
                self.goaway = True
            elif kind == 0:
                self.data_received += length

    def body_room(self, stream):
        return min(self.windows[0], self.windows.get(stream, self.initial))

    def send_body(self, stream, size):
        self.windows[0] -= size
        self.windows[stream] = self.windows.get(stream, self.initial) - size
        return self.send(frame(0, 0, stream, b"x" * size))


def h2_unfinished_bodies(service):
    """8 HTTP/2 connections with 250 POST streams each, every body sent as far as the windows let it and
    never ended (all but the last byte of 1 MB)."""
    peers = [H2Peer(service) for _ in range(8)]
    streams = [1 + 2 * i for i in range(250)]
    left = {}
    for peer in peers:
        peer.send(b"".join(frame(1, 0x4, stream, request_headers(b"/api/v1/nowhere")) for stream in streams))
        left[peer] = {stream: (1 << 20) - 1 for stream in streams}
    quiet_since = time.monotonic()
    while time.monotonic() - quiet_since < 3:
        moved = False
        for peer in peers:
            peer.receive()
            for stream in streams:
                room = min(peer.body_room(stream), left[peer][stream], 16384)
                if room > 0 and not peer.closed and peer.send_body(stream, room):
                    left[peer][stream] -= room
                    moved = True
        if moved:
            quiet_since = time.monotonic()
        else:
            time.sleep(0.05)
    sent = sum((1 << 20) - 1 - n for peer in peers for n in left[peer].values())
    rss = service.status("VmRSS")
    [peer.s.close() for peer in peers]
    return "body bytes the listener took: %d MB; RSS with the bodies held: %d MB" % (sent >> 20, rss)


def trickled_windows(service):
    """600 HTTP/2 connections with stream windows of 0 and 100 pings each, whose answers wait on the
    peer; each opens its windows by one byte every 2 s. idleTimeout is 5 s."""
    peers = []
    for _ in range(600):
        peer = H2Peer(service, struct.pack(">HI", 4, 0))
        peer.send(b"".join(frame(1, 0x5, 1 + 2 * i, request_headers(b"/api/v1/ping", b"GET")) for i in range(100)))
        peers.append(peer)
    started = time.monotonic()
    while time.monotonic() - started < 15:
        for peer in peers:
            peer.receive()
            if not peer.closed:
                peer.send(frame(8, 0, 1, struct.pack(">I", 1)) + frame(8, 0, 0, struct.pack(">I", 1)))
        time.sleep(2)
    [peer.receive() for peer in peers]
    let_go = sum(1 for peer in peers if peer.goaway or peer.closed)
    rss = service.status("VmRSS")
    [peer.s.close() for peer in peers]
    return "connections let go within 15 s: %d of 600; RSS then: %d MB" % (let_go, rss)


def unread_pipelined_pings(service):
    """300 connections that pipeline pings for 20 s and never read an answer."""
    pings = b"GET /api/v1/ping HTTP/1.1\r\nHost: a\r\n\r\n" * 1000
    held = [socket.create_connection(("127.0.0.1", service.port), timeout=10) for _ in range(300)]
    [s.setblocking(False) for s in held]
    sent, started = 0, time.monotonic()
    while time.monotonic() - started < 20:
        for s in held:
            try:
                while True:
                    sent += s.send(pings)
            except OSError:
                pass
        time.sleep(0.2)
    rss = service.status("VmRSS")
    [s.close() for s in held]
    return "pings sent: %d; RSS then: %d MB" % (sent // (len(pings) // 1000), rss)


def all_at_once(service):
    """The floods above side by side on one instance."""
    notes = {}
    floods = [("bodies", http1_bodies(False)), ("h2 bodies", h2_unfinished_bodies),
              ("trickle", trickled_windows), ("pipelined", unread_pipelined_pings),
              ("resets", reset_before_speaking)]

    def run(name, flood):
        try:
            notes[name] = flood(service)
        except Exception as error:  # noqa: BLE001 -- a flood that fails is part of what is reported
            notes[name] = "failed: %s" % error

    threads = [threading.Thread(target=run, args=item) for item in floods]
    [t.start() for t in threads]
    [t.join() for t in threads]
    return "; ".join("%s: %s" % (name, notes[name]) for name, _ in floods)


LISTENER_DEFAULTS = {"headerTimeout": 30, "idleTimeout": 75, "bodyTimeout": 60}

PROBES = [
    ("30 x 60 MB deep JSON bodies", deep_json_bodies, None, None),
    ("250 slow 8 MB HTTP/2 streams", slow_h2_streams, None, None),
    ("HTTP/2 rapid reset, 2 s", rapid_reset, None, None),
    ("400 wrong-password logins", login_flood, None, None),
    ("descriptors exhausted", descriptor_exhaustion, 128, None),
    ("slow header", slow_header, None, None),
    ("256 clients on check_quv_account", slow_route_flood, None, None),
    ("25,000 connect-then-reset", reset_before_speaking, None, LISTENER_DEFAULTS),
    ("400 idle, 300 closed, 256 descriptors", closed_before_speaking, 256, LISTENER_DEFAULTS),
    ("1,000 unfinished 1 MB HTTP/1.1 bodies", http1_bodies(False), None, LISTENER_DEFAULTS),
    ("1,000 answered 1 MB HTTP/1.1 bodies", http1_bodies(True), None, LISTENER_DEFAULTS),
    ("8 x 250 unfinished HTTP/2 bodies", h2_unfinished_bodies, None, LISTENER_DEFAULTS),
    ("600 trickled HTTP/2 windows", trickled_windows, None, dict(LISTENER_DEFAULTS, idleTimeout=5)),
    ("300 unread pipelined ping streams", unread_pipelined_pings, None, LISTENER_DEFAULTS),
    ("all of the last six at once", all_at_once, None, dict(LISTENER_DEFAULTS, idleTimeout=5)),
]


def main():
    """Runs every probe, or those whose names hold one of the words given after the binary."""
    wanted = [word.lower() for word in sys.argv[2:]]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the floods hold thousands of sockets
    print("| probe | peak RSS (MB) | slowest ping (s) | failed pings | result |")
    print("|---|---|---|---|---|")
    for name, flood, nofile, settings in PROBES:
        if wanted and not any(word in name.lower() for word in wanted):
            continue
        service = Service(nofile, settings)
        try:
            slowest, failed, note = with_ping_watch(service, flood)
            print("| %s | %d | %.3f | %d | %s |" % (name, service.status("VmHWM"), slowest, failed, note), flush=True)
        finally:
            service.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A stand-in object-storage server on 127.0.0.1 for tests.

Answers the liveness probe (GET /), the bucket check (HEAD /<bucket>) and the administration API's
bucket quota and data usage, and checks the signature of every signed request with an independent
signer (botocore). It prints "PORT <n>" on standard output once it listens, and exits when its standard
input closes, so it never outlives the test that started it.

Control (never signed): POST /_double/config merges a JSON object into the behaviour, POST
/_double/reset restores the defaults and clears the counters, GET /_double/stats answers the counters.
"""
import copy
import datetime
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

REGION = "us-east-1"
SERVICE = "s3"
EMPTY_SHA256 = hashlib.sha256(b"").hexdigest()

DEFAULTS = {
    # access key -> secret key
    "users": {"minio-access": "minio-secret-key"},
    # bucket -> {"quota": bytes (0: none), "size": bytes, "listed": in the usage answer}
    "buckets": {},
    "probe_status": 200,
    "probe_delay_ms": 0,
    "probe_hang": False,      # accept the probe and never answer
    "probe_redirect": "",     # answer the probe with 302 to this location
    "probe_big_body": False,  # answer the probe with an endless body
    "quota_mode": "json",     # json | not_json | missing (404) | fail (500)
    "usage_mode": "json",     # json | sizes_only | fail (500)
    "usage_delay_ms": 0,
}

lock = threading.Lock()
state = copy.deepcopy(DEFAULTS)
stats = {}


def reset_stats():
    stats.clear()
    stats.update({"probe": 0, "head": 0, "quota": 0, "usage": 0, "bad_signature": 0,
                  "probe_timestamps": [], "max_in_flight": 0, "in_flight": 0, "last_refusal": ""})


reset_stats()


def refuse(reason):
    with lock:
        stats["bad_signature"] += 1
        stats["last_refusal"] = reason


def count(key):
    with lock:
        stats[key] += 1


def parse_authorization(value):
    if not value.startswith("AWS4-HMAC-SHA256 "):
        return None
    parts = {}
    for item in value[len("AWS4-HMAC-SHA256 "):].split(","):
        name, _, text = item.strip().partition("=")
        parts[name] = text
    if not {"Credential", "SignedHeaders", "Signature"} <= parts.keys():
        return None
    return parts


def signature_error(handler, body):
    """None when the request is signed with a known key and the signature matches, else the reason."""
    parts = parse_authorization(handler.headers.get("Authorization", ""))
    if parts is None:
        return "no signature"
    scope = parts["Credential"].split("/")
    if len(scope) != 5 or scope[2:] != [REGION, SERVICE, "aws4_request"]:
        return "bad credential scope"
    access_key, day = scope[0], scope[1]
    with lock:
        secret = state["users"].get(access_key)
    if secret is None:
        return "unknown access key"
    amz_date = handler.headers.get("X-Amz-Date", "")
    if not amz_date.startswith(day):
        return "date outside the scope"
    signed = parts["SignedHeaders"].split(";")
    if "host" not in signed or "x-amz-date" not in signed:
        return "host or date not signed"
    when = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
    if abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()) > 900:
        return "clock skew"
    content_hash = handler.headers.get("X-Amz-Content-Sha256")
    if content_hash is not None and content_hash != hashlib.sha256(body).hexdigest():
        return "content hash mismatch"
    headers = {}
    for name in signed:
        value = handler.headers.get(name)
        if value is None:
            return "signed header missing: " + name
        headers[name] = value
    request = AWSRequest(method=handler.command, url="http://" + headers["host"] + handler.path,
                         headers=headers, data=body)
    request.context["timestamp"] = amz_date
    signer = S3SigV4Auth(Credentials(access_key, secret), SERVICE, REGION)
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    if expected != parts["Signature"]:
        return "signature does not match; canonical request:\n" + canonical
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="application/json", headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, status, value):
        self.reply(status, json.dumps(value).encode())

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length else b""

    def enter(self):
        with lock:
            stats["in_flight"] += 1
            stats["max_in_flight"] = max(stats["max_in_flight"], stats["in_flight"])

    def leave(self):
        with lock:
            stats["in_flight"] -= 1

    def do_POST(self):
        body = self.read_body()
        if self.path == "/_double/config":
            with lock:
                state.update(json.loads(body or b"{}"))
            return self.reply_json(200, {"ok": True})
        if self.path == "/_double/reset":
            with lock:
                state.clear()
                state.update(copy.deepcopy(DEFAULTS))
                reset_stats()
            return self.reply_json(200, {"ok": True})
        self.reply_json(404, {"Code": "NotFound"})

    def do_HEAD(self):
        self.enter()
        try:
            self.bucket_head()
        finally:
            self.leave()

    def do_GET(self):
        self.enter()
        try:
            self.route_get()
        finally:
            self.leave()

    def route_get(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_double/stats":
            with lock:
                return self.reply_json(200, stats)
        if url.path == "/" and "Authorization" not in self.headers:
            return self.probe()
        body = self.read_body()
        problem = signature_error(self, body)
        if problem is not None:
            refuse(problem)
            return self.reply_json(403, {"Code": "SignatureDoesNotMatch", "Message": problem})
        if url.path == "/minio/admin/v3/get-bucket-quota":
            return self.quota(urllib.parse.parse_qs(url.query).get("bucket", [""])[0])
        if url.path == "/minio/admin/v3/datausageinfo":
            return self.usage()
        self.reply_json(404, {"Code": "NotFound"})

    def probe(self):
        count("probe")
        with lock:
            stats["probe_timestamps"].append(self.headers.get("Timestamp", ""))
            behaviour = dict(state)
        if behaviour["probe_hang"]:
            time.sleep(3600)
            return
        time.sleep(behaviour["probe_delay_ms"] / 1000.0)
        if behaviour["probe_redirect"]:
            return self.reply(302, b"", headers={"Location": behaviour["probe_redirect"]})
        if behaviour["probe_big_body"]:
            self.send_response(behaviour["probe_status"])
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            chunk = b"x" * (1 << 20)
            try:
                for _ in range(1 << 10):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        self.reply(behaviour["probe_status"], b"<Error/>", "application/xml")

    def bucket_head(self):
        body = self.read_body()
        problem = signature_error(self, body)
        if problem is not None:
            refuse(problem)
            return self.reply(403)
        count("head")
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path.strip("/"))
        with lock:
            exists = name in state["buckets"]
        self.reply(200 if exists else 404)

    def quota(self, bucket):
        count("quota")
        with lock:
            mode = state["quota_mode"]
            entry = state["buckets"].get(bucket)
        if mode == "fail" or entry is None:
            return self.reply_json(500 if mode == "fail" else 400, {"Code": "XMinioAdminNoSuchBucket"})
        if mode == "missing" or not entry.get("quota"):
            return self.reply_json(404, {"Code": "XMinioAdminBucketQuotaConfigNotFound"})
        if mode == "not_json":
            return self.reply(200, b"quota: lots", "text/plain")
        q = int(entry["quota"])
        self.reply_json(200, {"quota": q, "size": q, "rate": 0, "requests": 0, "quotatype": "hard"})

    def usage(self):
        count("usage")
        with lock:
            mode = state["usage_mode"]
            delay = state["usage_delay_ms"]
            listed = {name: int(b.get("size", 0)) for name, b in state["buckets"].items() if b.get("listed", True)}
        time.sleep(delay / 1000.0)
        if mode == "fail":
            return self.reply_json(500, {"Code": "XMinioServerNotInitialized"})
        answer = {"lastUpdate": datetime.datetime.now(datetime.timezone.utc).isoformat(),
                  "objectsCount": len(listed), "objectsTotalSize": sum(listed.values()),
                  "bucketsCount": len(listed), "bucketsSizes": listed}
        if mode != "sizes_only":
            answer["bucketsUsageInfo"] = {n: {"size": s, "objectsCount": 1} for n, s in listed.items()}
        self.reply_json(200, answer)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # the test closed our input: stop
    os._exit(0)


if __name__ == "__main__":
    main()

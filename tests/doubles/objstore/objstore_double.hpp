#pragma once
// A stand-in object-storage server on 127.0.0.1 for tests: answers the liveness probe (GET /), the
// bucket check (HEAD /<bucket>), and the administration API's bucket quota and data usage, and checks
// the signature of every signed request with an independent signer. It runs as its own process
// (objstore_double.py under /usr/bin/python3) and ends with this object.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace jox::test {

class ObjstoreDouble {
public:
    // The keys that the double accepts by default.
    static constexpr const char* kAccessKey = "minio-access";
    static constexpr const char* kSecretKey = "minio-secret-key";

    ObjstoreDouble();
    ~ObjstoreDouble();
    ObjstoreDouble(const ObjstoreDouble&) = delete;
    ObjstoreDouble& operator=(const ObjstoreDouble&) = delete;

    bool running() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    std::string host_port() const;  // "127.0.0.1:<port>"
    std::string base_url() const;   // "http://127.0.0.1:<port>"

    // Merges `behaviour` into the double's settings: "users" {access: secret}, "buckets" {name: {"quota",
    // "size", "listed"}}, "probe_status", "probe_delay_ms", "probe_hang", "probe_redirect",
    // "probe_big_body", "quota_mode" (json | not_json | missing | fail), "usage_mode" (json | sizes_only
    // | fail), "usage_delay_ms".
    void configure(const nlohmann::json& behaviour);
    // Default settings and zero counters.
    void reset();
    // Counters: "probe", "head", "quota", "usage", "bad_signature", "probe_timestamps",
    // "max_in_flight".
    nlohmann::json stats() const;

private:
    std::string control(const std::string& method, const std::string& path, const std::string& body) const;

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace jox::test

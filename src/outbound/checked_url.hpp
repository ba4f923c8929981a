#pragma once
// Outbound requests to addresses that callers or miners supply: only http and https, no redirects,
// no proxy from the environment, verified certificates and a time limit on every transfer.
#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "frame/result.hpp"

namespace jox::outbound {

struct ParsedUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // host name or address as written (IPv6 without brackets)
    std::string port;    // as written; empty when the URL names none
    std::string path;    // "/" when the URL names none
    std::string query;   // without '?'

    // Host, then ":" and the port when the URL names one (IPv6 in brackets).
    std::string host_port() const;
};

// Parses an absolute http or https URL; every other scheme, and a URL without a host, is refused.
Result<ParsedUrl> parse_http_url(std::string_view url);

// Makes libcurl usable from any thread (process-wide set-up, done once).
void ensure_curl_ready();

// Owns one libcurl easy handle.
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_;
};

struct TransferLimits {
    std::chrono::milliseconds total{30000};   // whole transfer; must be positive
    std::chrono::milliseconds connect{0};     // 0: bounded by `total` only
    std::chrono::seconds keep_alive{0};       // TCP keep-alive period; 0: off
    std::string ca_file;                      // extra trust roots (tests); empty: the system's
    bool refuse_forbidden_addresses = false;  // miners' servers: see address_rules.hpp
};

// Checks `url` and sets it on `curl` with the safe transfer options: http/https only (redirects not
// followed), no proxy, certificate and host-name verification, HTTP/1.1, the given time limits, and,
// when the limits ask for it, no connection to a link-local or unspecified address.
Status apply_checked_url(CURL* curl, std::string_view url, const TransferLimits& limits);

}  // namespace jox::outbound

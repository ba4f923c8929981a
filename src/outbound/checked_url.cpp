/*
 * Takes URLs apart with libcurl's own parser and prepares easy handles for transfers to them;
 * nothing here performs a transfer. apply_checked_url runs parse_http_url first, so a refused URL
 * leaves the handle untouched, then sets the options in one chain and last installs or removes the
 * connection check. A CurlHandle runs the process-wide set-up before it creates its handle, which
 * may still be null and has to be tested.
 */
#include "outbound/checked_url.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "outbound/address_rules.hpp"

namespace jox::outbound {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// Reads one part of a parsed URL; an absent part reads as empty.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    // libcurl allocates the text, so it is copied and then given back with curl_free.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::string ParsedUrl::host_port() const {
    // A colon in the host can only mean IPv6 here, since the port is kept apart: host "::1" with
    // port "8080" gives "[::1]:8080", while "example.org" without a port stays as it is.
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port.empty() ? h : h + ":" + port;
}

Result<ParsedUrl> parse_http_url(std::string_view url) {
    UrlPtr handle(curl_url());
    if (!handle) return make_error("out of memory");
    std::string text(url);
    // c_str() below would end at an embedded NUL, so only the front of the URL would be checked.
    if (text.find('\0') != std::string::npos) return make_error("invalid url");
    // The flag lets schemes unknown to libcurl parse, so that the scheme test below refuses them
    // with an error naming the scheme.
    CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return make_error(std::string("invalid url: ") + curl_url_strerror(rc));
    ParsedUrl out;
    out.scheme = lower(url_part(handle.get(), CURLUPART_SCHEME));
    if (out.scheme != "http" && out.scheme != "https") return make_error("unsupported url scheme: " + out.scheme);
    out.host = url_part(handle.get(), CURLUPART_HOST);
    // libcurl returns an IPv6 host as "[::1]"; ParsedUrl keeps "::1" and host_port() puts the
    // brackets back.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host.pop_back();
        out.host.erase(0, 1);
    }
    if (out.host.empty()) return make_error("url has no host");
    out.port = url_part(handle.get(), CURLUPART_PORT);
    out.path = url_part(handle.get(), CURLUPART_PATH);
    if (out.path.empty()) out.path.push_back('/');
    out.query = url_part(handle.get(), CURLUPART_QUERY);
    return out;
}

void ensure_curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle::CurlHandle() {
    ensure_curl_ready();
    handle_ = curl_easy_init();
}

CurlHandle::~CurlHandle() {
    if (handle_) curl_easy_cleanup(handle_);
}

Status apply_checked_url(CURL* curl, std::string_view url, const TransferLimits& limits) {
    if (curl == nullptr) return make_error("no transfer handle");
    // Parsed for the check alone: the handle gets the URL as the caller wrote it.
    auto parsed = parse_http_url(url);
    if (!parsed) return parsed.error();
    if (limits.total.count() <= 0) return make_error("transfer time limit must be positive");
    std::string text(url);
    // The chain stops at the first option that libcurl rejects, and ok then skips the optional
    // ones below. NOSIGNAL keeps libcurl from using signals for time-outs, which does not work in
    // a multi-threaded process. libcurl copies string options, so `text` may end with this call.
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, text.c_str()) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count())) == CURLE_OK;
    if (ok && limits.connect.count() > 0)
        ok = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())) == CURLE_OK;
    if (ok && limits.keep_alive.count() > 0) {
        // One period serves both settings: with 60, the first probe goes out after 60 idle seconds
        // and further ones follow 60 seconds apart.
        long secs = static_cast<long>(limits.keep_alive.count());
        ok = curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, secs) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, secs) == CURLE_OK;
    }
    if (ok && !limits.ca_file.empty()) ok = curl_easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str()) == CURLE_OK;
    if (!ok) return make_error("cannot set transfer options");
    // Called for false as well, so a handle that had the check from earlier use loses it.
    return refuse_forbidden_connections(curl, limits.refuse_forbidden_addresses);
}

}  // namespace jox::outbound

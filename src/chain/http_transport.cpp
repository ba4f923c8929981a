/*
 * Sends one HTTP POST through libcurl and turns the outcome into an answer or a node fault.
 * http_post sets up an easy handle and a header list, both owned by smart pointers, and
 * append_body collects the reply while the transfer runs. When the transfer fails, nothing_sent
 * sorts the curl code, so that the caller learns whether the request may have reached the node.
 */
#include "chain/http_transport.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "chain/node_error.hpp"

namespace jox::chain {
namespace {

// curl_global_init has to finish before other libcurl use; call_once makes concurrent first
// callers wait for it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A node's answers are small; a longer body is cut off as an error rather than held in memory.
constexpr size_t kMaxBodyBytes = 32u << 20;

// libcurl may call this many times for one body, so chunks are appended. Returning anything but
// the chunk's size aborts the transfer.
size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    // The limit is 33,554,432 bytes: with 33,554,000 held, a chunk of 1,000 is refused before it
    // is copied.
    if (body->size() + size * count > kMaxBodyBytes) return 0;  // libcurl ends the transfer with an error
    body->append(data, size * count);
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Failures before a connection stood: nothing of the request reached the peer.
bool nothing_sent(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT ||
           code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT || code == CURLE_SSL_CONNECT_ERROR ||
           code == CURLE_PEER_FAILED_VERIFICATION;
}

// curl_slist_append returns null on failure and leaves the list as it was, so the old head is kept
// and can still be freed.
curl_slist* add_header(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    return grown ? grown : list;
}

}  // namespace

Result<HttpAnswer> http_post(const std::string& url, std::string_view content_type, const std::string& body,
                             const TransportLimits& limits) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("cannot create an HTTP request");
    curl_slist* raw = add_header(nullptr, "Content-Type: " + std::string(content_type));
    raw = add_header(raw, "Expect:");  // no 100-continue round trip
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(raw);

    HttpAnswer answer;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so `body` must stay unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A 3xx status therefore comes back to the caller as an ordinary answer.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);

    CURLcode code = curl_easy_perform(h);
    // An oversized body ends here too: its write error is not in nothing_sent, so it is reported
    // as no_answer.
    if (code != CURLE_OK)
        return node_fault_error("Post \"" + url + "\": " + curl_easy_strerror(code),
                                nothing_sent(code) ? NodeFault::unreachable : NodeFault::no_answer);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace jox::chain

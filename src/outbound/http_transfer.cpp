/*
 * Performs one blocking HTTP exchange on a given handle, or on one of its own when none is given.
 * The checked URL options go on first, then the request's prepare hook, then headers, body
 * handling and method, so these last settings win over whatever the hook set. During the transfer
 * libcurl passes the body to write_body, which fills the answer through a Sink on the stack. Those
 * pointers are taken off the handle afterwards, because a pooled handle lives longer than the
 * call.
 */
#include "outbound/http_transfer.hpp"

#include <memory>

#include <curl/curl.h>

namespace jox::outbound {
namespace {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct Sink {
    // Needed to ask for the status while the body is still arriving.
    CURL* curl = nullptr;
    std::string* body = nullptr;
    std::size_t cap = 0;
    bool too_big = false;
};

// Keeps the answer body up to the cap; the bodies of error statuses are read and dropped.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    // Returning n tells libcurl that the data was consumed; any other count would abort the
    // transfer.
    if (status >= 400) return n;
    // Tested before appending, so the body never grows past the cap: with a cap of 100 and 90
    // bytes held, a piece of 16 ends the transfer.
    if (sink->body->size() + n > sink->cap) {
        sink->too_big = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->body->append(data, n);
    return n;
}

Result<Slist> header_list(const TransferRequest& request) {
    Slist list;
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (next == nullptr) return false;
        // libcurl returns the head of the list, usually the pointer already held. Resetting
        // without the release would free the list just extended. On failure the old list is still
        // owned and gets freed.
        list.release();
        list.reset(next);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value start a header of its own, and a colon would end the name
        // early.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return make_error("invalid request header " + name);
        // "Name;" is libcurl's form of a header with an empty value.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) return make_error("out of memory");
    }
    // No "Expect: 100-continue" round trip before POST bodies. Only POST gets the removal line: a signed
    // request would list it among its signed headers without sending it.
    if (request.post && !append("Expect:")) return make_error("out of memory");
    return list;
}

}  // namespace

Result<TransferAnswer> perform_transfer(const TransferRequest& request, CURL* curl) {
    std::unique_ptr<CurlHandle> own;
    if (curl == nullptr) {
        own = std::make_unique<CurlHandle>();
        curl = own->get();
    }
    if (curl == nullptr) return make_error("cannot create transfer handle");
    if (auto st = apply_checked_url(curl, request.url, request.limits); !st) return st.error();
    if (request.prepare) {
        if (auto st = request.prepare(curl); !st) return st.error();
    }
    auto headers = header_list(request);
    if (!headers) return headers.error();

    TransferAnswer answer;
    Sink sink{curl, &answer.body, request.max_body_bytes};
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Refuses at once when the announced length is too large; write_body catches answers that do
    // not announce theirs.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The explicit size lets a body contain NUL bytes. libcurl does not copy the body, so
        // `request` has to stay unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.head) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    // Starts empty, so that an error without detail from libcurl can be told apart and gets the
    // general text for its code.
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    CURLcode rc = curl_easy_perform(curl);
    // A kept handle must not point at this call's buffers once it returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    // Tested before the general case, because a stop by write_body would otherwise be reported as
    // a mere write error.
    if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED)
        return make_error("answer larger than " + std::to_string(request.max_body_bytes) + " bytes");
    if (rc != CURLE_OK) return make_error(detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc)));
    // An error status is still a successful result here, with an empty body; judging it is left to
    // the caller.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 400) answer.body.clear();
    return answer;
}

}  // namespace jox::outbound

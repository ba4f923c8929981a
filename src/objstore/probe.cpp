/*
 * Probes a miner's address with a GET and takes any HTTP status as a sign of life. link_s3 goes
 * through the single-flight group, keyed by address, to probe_once, which does the transfer with
 * libcurl; the status number is then dropped and only success or an error goes back.
 * use_process_storage puts one such prober and its limits into the services.
 */
#include "objstore/probe.hpp"

#include <chrono>
#include <memory>

#include <curl/curl.h>

#include "frame/print_line.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

constexpr char kGroupKeyPrefix[] = "s3_";

// The body is never read: the first body byte ends the transfer.
size_t refuse_body(char*, size_t, size_t, void*) { return 0; }

std::string unix_seconds_now() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

Prober::Prober(outbound::TransferLimits limits) : limits_(std::move(limits)) {}

Status Prober::link_s3(const std::string& address) {
    auto result = group_.run(kGroupKeyPrefix + address, [&] { return probe_once(address); });
    if (!result) {
        log::print_line("miner probe failed: " + result.message());
        return result.error();
    }
    return {};
}

Result<long> Prober::probe_once(const std::string& address) const {
    outbound::CurlHandle handle;
    CURL* curl = handle.get();
    if (curl == nullptr) return make_error("cannot create transfer handle");
    if (auto st = outbound::apply_checked_url(curl, address, limits_); !st) return invalid_input_error(st.message());
    const std::string timestamp = "Timestamp: " + unix_seconds_now();
    // libcurl keeps only a pointer to this list, so it must not be freed until the transfer has
    // ended.
    curl_slist* headers = curl_slist_append(nullptr, timestamp.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuse_body);
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    const CURLcode rc = curl_easy_perform(curl);
    // Stays 0 when no response arrived; the test below needs this, because a refused body and
    // other write failures share one result code.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    // A refused body still means an answer came back.
    if ((rc == CURLE_OK || rc == CURLE_WRITE_ERROR) && status > 0) return status;
    return unavailable_error(detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc)));
}

service::StorageProbe shared_probe(outbound::TransferLimits limits) {
    auto prober = std::make_shared<Prober>(std::move(limits));
    // The lambda holds the shared_ptr, so the Prober lives as long as any copy of the probe.
    return [prober](const std::string& address) { return prober->link_s3(address); };
}

// Run this before init_miner_task, which copies storage_limits from the services on its first
// call.
void use_process_storage(service::Services& services) {
    services.storage_limits = storage_limits();
    services.probe_storage = shared_probe(services.storage_limits);
}

}  // namespace jox::objstore

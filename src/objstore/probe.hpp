#pragma once
// The liveness probe of a miner's address: one GET with a "Timestamp" header of the current Unix time;
// any HTTP answer, whatever its status, counts as alive. Simultaneous probes of one address share one
// request and its result.
#include <functional>
#include <string>

#include "frame/result.hpp"
#include "outbound/checked_url.hpp"
#include "outbound/single_flight.hpp"
#include "service/services.hpp"

namespace jox::objstore {

class Prober {
public:
    explicit Prober(outbound::TransferLimits limits);

    // An error when no HTTP answer came back (not an http or https URL, connection, TLS, time limit).
    Status link_s3(const std::string& address);

private:
    Result<long> probe_once(const std::string& address) const;

    outbound::TransferLimits limits_;
    outbound::SingleFlight<long> group_;
};

// A probe over one Prober with `limits`: every copy shares its requests in flight.
service::StorageProbe shared_probe(outbound::TransferLimits limits);

// Sets the process's object-storage pieces on `services`: the time limits of every request to a miner's
// server, and one probe with them that the heartbeat route and the miner-status loop share.
void use_process_storage(service::Services& services);

}  // namespace jox::objstore

#pragma once
// Client of the storage-node daemon (gRPC service proto.QarnService on the same host).
// Every call opens its own cleartext connection, makes one unary call with a fixed deadline counted from
// the moment of the call (independent of any caller's deadline), and closes the connection again.
// A failed call is always an error: no empty root, hash, proof or id is ever reported as success.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/result.hpp"
#include "storage_miner.pb.h"

namespace jox::storage {

// Fixed deadlines of the daemon calls.
inline constexpr std::chrono::milliseconds kMerkleDeadline = std::chrono::seconds(1800);
inline constexpr std::chrono::milliseconds kIdDeadline = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kEngineDeadline = std::chrono::milliseconds(100);

struct DaemonDeadlines {
    std::chrono::milliseconds merkle = kMerkleDeadline;  // GetMerkle, GetMerkleProof, GetMerkleHash
    std::chrono::milliseconds id = kIdDeadline;          // GetID
    std::chrono::milliseconds engine = kEngineDeadline;  // GroupByIds, GetHostID, ListStorageInfo
};

// Merkle data of an order as the daemon computed it.
struct MerkleRoot {
    std::string root_hex;     // merkle root of the order's data, lowercase hex
    int64_t block_count = 0;  // number of data blocks
    int64_t version = 0;      // version of the data set
};

// A challenged data block with its merkle path.
struct MerkleProof {
    std::string data_hex;             // the block, lowercase hex
    std::vector<std::string> proofs;  // path entries in the daemon's order, lowercase hex
};

// The process's deadlines: the fixed ones, except that JOX_TEST_DAEMON_ENGINE_MS (tests of the whole
// process only) lengthens the engine calls' 100 ms: a loaded test machine can take longer than that to
// open a loopback connection, and the pool then keeps its configured peer id instead of the daemon's.
DaemonDeadlines process_daemon_deadlines();

class DaemonClient {
public:
    // `address` is host:port (or any gRPC target): the services' setting "daemonAddress".
    explicit DaemonClient(std::string address);
    // Other deadlines than the fixed ones: for tests on a loaded machine only.
    DaemonClient(std::string address, DaemonDeadlines deadlines);

    const std::string& address() const { return address_; }

    // GetMerkle for the daemon's order id; a reply without a root, or with an empty root, is an error.
    Result<MerkleRoot> get_merkle(const std::string& order_id) const;
    // GetMerkleProof for a challenge; a reply without data is an error, an empty path is not.
    Result<MerkleProof> get_merkle_proof(const std::string& cid_data, int64_t idx, const std::string& f_order_id,
                                         int64_t version) const;
    // GetMerkleHash for a challenge: the answer decoded from Base64 and written as lowercase hex.
    // The nonce text is sent as its bytes unchanged. An empty or malformed hash is an error.
    Result<std::string> get_merkle_hash(const std::string& f_order_id, const std::string& cid, const std::string& nonce,
                                        int64_t idx) const;
    // GetID: the daemon's id of a chain order id; the given id when the daemon knows none.
    Result<std::string> get_id(const std::string& order_id) const;
    // GroupByIds: stored size total and file count per id.
    Result<proto::GroupByIdResponse> get_file_info(const std::vector<std::string>& order_ids) const;
    // GetHostID: the daemon's peer-to-peer identity.
    Result<std::string> get_host_id() const;
    // ListStorageInfo for the given ids.
    Result<std::vector<proto::StorageInfo>> get_order_storage(const std::vector<std::string>& ids) const;

private:
    std::string address_;
    DaemonDeadlines deadlines_;
};

}  // namespace jox::storage

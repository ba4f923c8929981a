/*
 * Talks to the storage-node daemon over gRPC, with one method per remote call. Each method fills a
 * request and passes it to `call_daemon` with a deadline and a lambda that picks the stub's
 * method; `call_daemon` opens a channel, runs the blocking call and turns a failed status into an
 * error. The methods then check and convert the reply, giving Merkle data as lowercase hex. The
 * client itself holds just the address and the deadlines, and its calls are const, so no
 * connection or other state passes from one call to the next.
 */
#include "storage/daemon_client.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>

#include <grpcpp/grpcpp.h>

#include "frame/base64.hpp"
#include "frame/hex.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "storage_miner.grpc.pb.h"

namespace jox::storage {

namespace {

// An IPv4 literal with port goes through the ipv4: resolver so that no name lookup eats into the
// 100 ms deadlines; anything else is handed to gRPC as written.
std::string channel_target(const std::string& address) {
    const bool dotted = !address.empty() && std::isdigit(static_cast<unsigned char>(address.front())) &&
                        address.find("://") == std::string::npos && address.find(':') != std::string::npos &&
                        address.find_first_not_of("0123456789.:") == std::string::npos;
    return dotted ? "ipv4:" + address : address;
}

// A fresh connection of its own for each call (no subchannel shared with other calls).
std::unique_ptr<proto::QarnService::Stub> open_stub(const std::string& address) {
    ::grpc::ChannelArguments args;
    // Without this, gRPC may reuse a connection from its global pool for channels with the same
    // target and arguments.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel = ::grpc::CreateCustomChannel(channel_target(address), ::grpc::InsecureChannelCredentials(), args);
    return proto::QarnService::NewStub(channel);
}

void set_deadline(::grpc::ClientContext& ctx, std::chrono::milliseconds length) {
    // gRPC takes a point in time, not a length, so the deadline starts running here. The channel
    // connects lazily, so the time to connect counts against it as well.
    ctx.set_deadline(std::chrono::system_clock::now() + length);
}

// The code appears as its number: an expired deadline reads "rpc error: code = 4 desc = ...".
std::string status_text(const ::grpc::Status& st) {
    return "rpc error: code = " + std::to_string(static_cast<int>(st.error_code())) + " desc = " + st.error_message();
}

// Runs one unary call; a failed call is logged with the method's line and returned as an error.
template <class Req, class Resp, class Call>
Result<Resp> call_daemon(const std::string& address, const char* method, std::chrono::milliseconds deadline,
                         const Req& request, Call call) {
    // The stub owns the channel and must live until the call returns. The context is fresh as
    // well, since gRPC does not allow one to be used for a second call.
    auto stub = open_stub(address);
    ::grpc::ClientContext ctx;
    set_deadline(ctx, deadline);
    Resp reply;
    ::grpc::Status st = call(*stub, &ctx, request, &reply);
    // The reply is used only after an OK status; on failure it is dropped and the status text goes
    // to both the log and the caller.
    if (!st.ok()) {
        const std::string text = status_text(st);
        log::warn(std::string("Call ") + method + " err: " + text);
        return make_error(std::string("daemon ") + method + ": " + text);
    }
    return reply;
}

}  // namespace

DaemonDeadlines process_daemon_deadlines() {
    DaemonDeadlines deadlines;
    const char* text = std::getenv("JOX_TEST_DAEMON_ENGINE_MS");
    if (!text) return deadlines;
    // Text that is not a number, zero and negative values leave the default in place. Only the
    // engine deadline can be changed this way; the merkle and id deadlines keep their defaults.
    if (auto ms = frame::parse_decimal_int(text); ms && *ms > 0) deadlines.engine = std::chrono::milliseconds(*ms);
    return deadlines;
}

// Leaves the deadlines at the defaults of `DaemonDeadlines`.
DaemonClient::DaemonClient(std::string address) : address_(std::move(address)) {}
DaemonClient::DaemonClient(std::string address, DaemonDeadlines deadlines)
    : address_(std::move(address)), deadlines_(deadlines) {}

Result<MerkleRoot> DaemonClient::get_merkle(const std::string& order_id) const {
    proto::GetMerkleRequest req;
    req.set_id(order_id);
    // The request and reply types are given by hand because the reply type cannot be deduced from
    // the arguments; the lambda's type is deduced.
    auto reply = call_daemon<proto::GetMerkleRequest, proto::GetMerkleReply>(
        address_, "GetMerkle", deadlines_.merkle, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GetMerkle(c, q, r); });
    if (!reply) return reply.error();
    // An OK status does not prove that the root was set, as protobuf reads an absent message as an
    // empty one. An absent root and an empty hash get separate errors.
    if (!reply->has_root()) return make_error("daemon GetMerkle: reply without a root");
    const auto& root = reply->root();
    if (root.normalroot().empty()) return make_error("daemon GetMerkle: empty merkle root");
    return MerkleRoot{to_hex(root.normalroot()), root.totalblocks(), root.version()};
}

Result<MerkleProof> DaemonClient::get_merkle_proof(const std::string& cid_data, int64_t idx,
                                                   const std::string& f_order_id, int64_t version) const {
    proto::GetMerkleRequest req;
    req.set_id(f_order_id);
    req.set_cid(cid_data);
    req.set_idx(idx);
    req.set_version(version);
    auto reply = call_daemon<proto::GetMerkleRequest, proto::MerkleProofResp>(
        address_, "GetMerkleProof", deadlines_.merkle, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GetMerkleProof(c, q, r); });
    if (!reply) return reply.error();
    // Only the data is required; a reply with no proofs succeeds with an empty list.
    if (reply->data().empty()) return make_error("daemon GetMerkleProof: reply without data");
    MerkleProof proof;
    proof.data_hex = to_hex(reply->data());
    // Keeps the daemon's order of the proofs.
    for (const auto& p : reply->proofs()) proof.proofs.push_back(to_hex(p));
    return proof;
}

Result<std::string> DaemonClient::get_merkle_hash(const std::string& f_order_id, const std::string& cid,
                                                  const std::string& nonce, int64_t idx) const {
    proto::GetMerkleHashRequest req;
    req.set_id(f_order_id);
    req.set_cid(cid);
    req.set_nonce(nonce);
    req.set_idx(idx);
    auto reply = call_daemon<proto::GetMerkleHashRequest, proto::GetMerkleHashResponse>(
        address_, "GetMerkleHash", deadlines_.merkle, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GetMerkleHash(c, q, r); });
    if (!reply) return reply.error();
    if (reply->hash().empty()) return make_error("daemon GetMerkleHash: empty hash");
    // This hash arrives as Base64 text, unlike the raw bytes of the root and the proofs, so it is
    // decoded before it is written as hex. Invalid Base64 is an error, not passed on.
    auto bytes = base64_decode_strict(reply->hash());
    if (!bytes) return make_error("daemon GetMerkleHash: " + bytes.message());
    return to_hex(*bytes);
}

Result<std::string> DaemonClient::get_id(const std::string& order_id) const {
    proto::IDRequest req;
    req.set_id(order_id);
    req.set_tid(3);
    req.set_typ(32);
    auto reply = call_daemon<proto::IDRequest, proto::IDResponse>(
        address_, "GetID", deadlines_.id, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GetID(c, q, r); });
    if (!reply) return reply.error();
    // An empty id in the reply is not an error: the order id that was asked for stands in for it.
    // A failed call does not fall back this way.
    return reply->zovid().empty() ? order_id : reply->zovid();
}

Result<proto::GroupByIdResponse> DaemonClient::get_file_info(const std::vector<std::string>& order_ids) const {
    proto::RequestIds req;
    for (const auto& id : order_ids) req.add_ids(id);
    // The reply is handed on whole and unchecked, so the caller must deal with ids that have no
    // entry in it.
    return call_daemon<proto::RequestIds, proto::GroupByIdResponse>(
        address_, "GroupByIds", deadlines_.engine, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GroupByIds(c, q, r); });
}

Result<std::string> DaemonClient::get_host_id() const {
    proto::HostIDRequest req;
    auto reply = call_daemon<proto::HostIDRequest, proto::HostIDReply>(
        address_, "GetHostID", deadlines_.engine, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.GetHostID(c, q, r); });
    if (!reply) return reply.error();
    // An empty peer id is returned as a success; callers that need one must test for it.
    return reply->peerid();
}

Result<std::vector<proto::StorageInfo>> DaemonClient::get_order_storage(const std::vector<std::string>& ids) const {
    proto::ListStorageInfoRequest req;
    for (const auto& id : ids) req.add_ids(id);
    auto reply = call_daemon<proto::ListStorageInfoRequest, proto::ListStorageInfoResponse>(
        address_, "ListStorageInfo", deadlines_.engine, req,
        [](auto& s, auto* c, const auto& q, auto* r) { return s.ListStorageInfo(c, q, r); });
    if (!reply) return reply.error();
    // Copies the entries out of the reply, which ends with this function. No entries give an empty
    // vector, not an error.
    return std::vector<proto::StorageInfo>(reply->storage_info().begin(), reply->storage_info().end());
}

}  // namespace jox::storage

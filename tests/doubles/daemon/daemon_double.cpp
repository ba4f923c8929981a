/*
 * Runs an in-process gRPC server whose methods all lead into one serve routine, which records the
 * call, looks up the scripted behaviour and reply by method name, and acts on them. The scripting
 * calls and the handlers run on different threads and share the maps and the record list under the
 * mutex in Impl. Impl lives as long as the double while the server object comes and goes, so
 * scripts and records survive stop and restart.
 */
#include "doubles/daemon/daemon_double.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace jox::test {

struct DaemonDouble::Impl final : proto::QarnService::Service {
    mutable std::mutex mu;
    std::map<std::string, std::string> replies;  // method -> serialized reply
    // A method without an entry gets a default DaemonBehaviour, which replies at once.
    std::map<std::string, DaemonBehaviour> behaviours;
    std::vector<RecordedCall> recorded;

    // Records the call, then acts as scripted; on success fills `reply` from the scripted bytes.
    ::grpc::Status serve(const char* method, ::grpc::ServerContext* ctx, const google::protobuf::Message& req,
                         google::protobuf::Message* reply) {
        DaemonBehaviour b;
        std::string bytes;
        {
            // The lock covers only the recording and the copying of the script. A hanging or
            // delayed call then waits without it, so other calls and the setters go on, and a
            // script changed meanwhile does not affect the waiting call.
            std::lock_guard lock(mu);
            recorded.push_back({method, req.SerializeAsString(), std::chrono::system_clock::now(), ctx->deadline()});
            if (auto it = behaviours.find(method); it != behaviours.end()) b = it->second;
            if (auto it = replies.find(method); it != replies.end()) bytes = it->second;
        }
        switch (b.kind) {
            case DaemonBehaviour::Kind::fail: return ::grpc::Status(b.code, b.message);
            case DaemonBehaviour::Kind::hang:
                // The long wait stands for "never": in practice it ends when the caller cancels,
                // its deadline passes or stop() cancels the call.
                wait_until(ctx, std::chrono::hours(24));
                return ::grpc::Status(::grpc::StatusCode::CANCELLED, "caller went away");
            case DaemonBehaviour::Kind::delay:
                if (wait_until(ctx, b.delay)) return ::grpc::Status(::grpc::StatusCode::CANCELLED, "caller went away");
                break;
            case DaemonBehaviour::Kind::reply: break;
        }
        // A method with no scripted reply parses zero bytes, which gives a message with all fields
        // at their defaults.
        reply->ParseFromString(bytes);
        return ::grpc::Status::OK;
    }

    // Sleeps in small steps; true when the caller cancelled (or its deadline passed) first.
    static bool wait_until(::grpc::ServerContext* ctx, std::chrono::milliseconds length) {
        // The steady clock keeps the wait unaffected by changes to the system time. A length of
        // zero returns false without looking at the cancellation.
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            if (ctx->IsCancelled()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

// The method's name as text is the key for replies, behaviours and records, so a script set under
// another spelling is stored but never used.
#define JOX_DOUBLE_METHOD(NAME, REQ, RESP)                                                               \
    ::grpc::Status NAME(::grpc::ServerContext* ctx, const proto::REQ* req, proto::RESP* resp) override { \
        return serve(#NAME, ctx, *req, resp);                                                            \
    }
    JOX_DOUBLE_METHOD(StorageInfo, GetStorageInfo, StorageInfoResponse)
    JOX_DOUBLE_METHOD(ListStorageInfo, ListStorageInfoRequest, ListStorageInfoResponse)
    JOX_DOUBLE_METHOD(GroupByIds, RequestIds, GroupByIdResponse)
    JOX_DOUBLE_METHOD(UpdateCyfsInfo, CyfsInfo, CyfsInfoResp)
    JOX_DOUBLE_METHOD(GetMerkle, GetMerkleRequest, GetMerkleReply)
    JOX_DOUBLE_METHOD(GetMerkleProof, GetMerkleRequest, MerkleProofResp)
    JOX_DOUBLE_METHOD(VerifyMerkleProof, VerifyProof, VerifyProofResp)
    JOX_DOUBLE_METHOD(GetMerkleHash, GetMerkleHashRequest, GetMerkleHashResponse)
    JOX_DOUBLE_METHOD(GetHostID, HostIDRequest, HostIDReply)
    JOX_DOUBLE_METHOD(GetID, IDRequest, IDResponse)
#undef JOX_DOUBLE_METHOD
};

// Port 0 lets the system choose a free port.
DaemonDouble::DaemonDouble() : impl_(std::make_unique<Impl>()) { listen_on("127.0.0.1:0"); }

void DaemonDouble::listen_on(const std::string& address) {
    ::grpc::ServerBuilder builder;
    // The port actually bound is written to port_ during BuildAndStart, so address() is useful
    // only after that.
    builder.AddListeningPort(address, ::grpc::InsecureServerCredentials(), &port_);
    // The builder keeps a plain pointer and does not take ownership: impl_ must outlive the
    // server.
    builder.RegisterService(impl_.get());
    server_ = builder.BuildAndStart();
}

void DaemonDouble::restart() {
    // address() still holds the port of the stopped server, so callers that kept the address reach
    // the new one. While a server runs this does nothing.
    if (!server_) listen_on(address());
}

DaemonDouble::~DaemonDouble() { stop(); }

std::string DaemonDouble::address() const { return "127.0.0.1:" + std::to_string(port_); }

void DaemonDouble::set_reply(const std::string& method, const google::protobuf::Message& reply) {
    std::lock_guard lock(impl_->mu);
    impl_->replies[method] = reply.SerializeAsString();
}

void DaemonDouble::set_behaviour(const std::string& method, DaemonBehaviour behaviour) {
    std::lock_guard lock(impl_->mu);
    impl_->behaviours[method] = std::move(behaviour);
}

std::vector<RecordedCall> DaemonDouble::calls() const {
    std::lock_guard lock(impl_->mu);
    return impl_->recorded;
}

std::vector<RecordedCall> DaemonDouble::calls(const std::string& method) const {
    std::vector<RecordedCall> out;
    // calls() takes the lock and returns a copy. Locking here as well would deadlock, as
    // std::mutex is not recursive.
    for (auto& c : calls())
        if (c.method == method) out.push_back(c);
    return out;
}

void DaemonDouble::stop() {
    if (server_) {
        // Calls still running after two seconds are cancelled, which wait_until notices, so a
        // hanging handler cannot block Wait() for its full 24 hours.
        server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
        server_->Wait();
        // An empty pointer makes a second stop() do nothing and is what restart() checks for.
        server_.reset();
    }
}

std::string unused_loopback_address() {
    // Binding to port 0 makes the system pick a port and getsockname reads it back. The socket
    // never listens and is closed before the address is returned.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace jox::test

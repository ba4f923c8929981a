#pragma once
// A stand-in storage-node daemon for tests: a grpc++ server of proto.QarnService on 127.0.0.1, port 0.
// Each method can be scripted to reply, fail with a status, answer only after a delay, or never answer;
// every request is recorded with the deadline the caller set.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "storage_miner.grpc.pb.h"

namespace jox::test {

struct DaemonBehaviour {
    enum class Kind { reply, fail, delay, hang };
    Kind kind = Kind::reply;
    ::grpc::StatusCode code = ::grpc::StatusCode::OK;  // fail
    std::string message;                               // fail
    std::chrono::milliseconds delay{0};                // delay: reply after this long (unless cancelled first)

    static DaemonBehaviour reply() { return {}; }
    static DaemonBehaviour fail(::grpc::StatusCode c, std::string m) { return {Kind::fail, c, std::move(m), {}}; }
    static DaemonBehaviour slow(std::chrono::milliseconds d) { return {Kind::delay, ::grpc::StatusCode::OK, {}, d}; }
    static DaemonBehaviour hang() { return {Kind::hang, ::grpc::StatusCode::OK, {}, {}}; }
};

struct RecordedCall {
    std::string method;   // e.g. "GetID"
    std::string request;  // serialized request message
    std::chrono::system_clock::time_point received;
    std::chrono::system_clock::time_point deadline;

    template <class M>
    M as() const {
        M m;
        m.ParseFromString(request);
        return m;
    }
    // Deadline the caller set, counted from when the call arrived.
    std::chrono::milliseconds deadline_after_receipt() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - received);
    }
};

class DaemonDouble {
public:
    DaemonDouble();
    ~DaemonDouble();
    DaemonDouble(const DaemonDouble&) = delete;
    DaemonDouble& operator=(const DaemonDouble&) = delete;

    // "127.0.0.1:<port>" of the listening server.
    std::string address() const;
    int port() const { return port_; }

    // Reply message of one method (method name without path, e.g. "GetMerkle"); default: empty reply.
    void set_reply(const std::string& method, const google::protobuf::Message& reply);
    void set_behaviour(const std::string& method, DaemonBehaviour behaviour);

    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> calls(const std::string& method) const;

    // Stops listening; later calls find no daemon at address().
    void stop();
    // Listens again on the same address after stop(), with the same replies, behaviours and records.
    void restart();

    struct Impl;

private:
    void listen_on(const std::string& address);

    std::unique_ptr<Impl> impl_;
    std::unique_ptr<::grpc::Server> server_;
    int port_ = 0;
};

// An address on 127.0.0.1 where nothing listens (a port taken and released again).
std::string unused_loopback_address();

}  // namespace jox::test

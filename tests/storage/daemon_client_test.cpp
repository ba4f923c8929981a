// The daemon client against the stand-in daemon: results, errors, the request fields sent and the
// deadlines set, per function and daemon behaviour.
#include "storage/daemon_client.hpp"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "doubles/daemon/daemon_double.hpp"

namespace jox::storage {
namespace {

using test::DaemonBehaviour;
using test::DaemonDouble;
using namespace std::chrono_literals;

// One daemon function: the method it calls, its deadline, and a call that says whether it succeeded.
struct FunctionCase {
    // Shown in failure messages, so that a failing loop tells which function it was on.
    const char* name;
    // The double scripts replies and records calls under this name, so it has to match the RPC
    // that the call really makes.
    const char* method;
    std::chrono::milliseconds deadline;
    // Reduces the result to success or failure, which lets functions with different result types
    // share one table.
    std::function<bool(const DaemonClient&)> call;
};

// Replies that make each function succeed.
void script_good_replies(DaemonDouble& d) {
    // The root needs non-empty bytes, because get_merkle treats an empty root as an error.
    // GroupByIds and ListStorageInfo get no script here: their functions succeed on what the
    // double answers by default.
    proto::GetMerkleReply merkle;
    merkle.mutable_root()->set_normalroot("\x12\x34");
    d.set_reply("GetMerkle", merkle);
    proto::MerkleProofResp proof;
    proof.set_data("\x01");
    d.set_reply("GetMerkleProof", proof);
    proto::GetMerkleHashResponse hash;
    // Must be valid padded base64, since the client decodes it; this one stands for the bytes 01
    // 02.
    hash.set_hash("AQI=");
    d.set_reply("GetMerkleHash", hash);
    proto::IDResponse id;
    id.set_zovid("zov-1");
    d.set_reply("GetID", id);
    proto::HostIDReply host;
    host.set_peerid("peer-1");
    d.set_reply("GetHostID", host);
}

// The loops below take their functions from this table, so a client function added later is
// covered by them once it has a row here. The arguments are arbitrary, as these loops look at
// success and deadlines, not at the values sent.
std::vector<FunctionCase> all_functions() {
    return {
        {"get_merkle", "GetMerkle", kMerkleDeadline, [](const DaemonClient& c) { return c.get_merkle("o").ok(); }},
        {"get_merkle_proof", "GetMerkleProof", kMerkleDeadline,
         [](const DaemonClient& c) { return c.get_merkle_proof("cid", 1, "o", 2).ok(); }},
        {"get_merkle_hash", "GetMerkleHash", kMerkleDeadline,
         [](const DaemonClient& c) { return c.get_merkle_hash("o", "cid", "n", 1).ok(); }},
        {"get_id", "GetID", kIdDeadline, [](const DaemonClient& c) { return c.get_id("7").ok(); }},
        {"get_file_info", "GroupByIds", kEngineDeadline,
         [](const DaemonClient& c) { return c.get_file_info({"a"}).ok(); }},
        {"get_host_id", "GetHostID", kEngineDeadline, [](const DaemonClient& c) { return c.get_host_id().ok(); }},
        {"get_order_storage", "ListStorageInfo", kEngineDeadline,
         [](const DaemonClient& c) { return c.get_order_storage({"a"}).ok(); }},
    };
}

// Deadlines long enough that a loaded test machine never misses them; the fixed ones are checked on the
// wire in EveryFunctionSetsItsFixedDeadline.
DaemonClient relaxed_client(const std::string& address) {
    // Just the engine deadline is stretched, to 30 seconds; the other two keep their fixed
    // lengths.
    return DaemonClient(address, DaemonDeadlines{kMerkleDeadline, kIdDeadline, std::chrono::seconds(30)});
}

TEST(StorageDaemonClient, EveryFunctionSucceedsOnAGoodReply) {
    DaemonDouble daemon;
    script_good_replies(daemon);
    DaemonClient client = relaxed_client(daemon.address());
    for (const auto& f : all_functions()) EXPECT_TRUE(f.call(client)) << f.name;
}

TEST(StorageDaemonClient, EveryFunctionSetsItsFixedDeadline) {
    DaemonDouble daemon;
    script_good_replies(daemon);
    // Built with the default deadlines, not through relaxed_client, because those defaults are
    // what is measured.
    DaemonClient client(daemon.address());
    for (const auto& f : all_functions()) {
        // On a loaded (or sanitized) machine a 100 ms call can end before its request arrives, or arrive
        // after its deadline: try again then, and judge the call that arrived with the most time left.
        auto most_left = [&]() -> std::optional<std::chrono::milliseconds> {
            // Stays empty until a call has reached the daemon, which is different from a call that
            // arrived with no time left.
            std::optional<std::chrono::milliseconds> best;
            for (const auto& call : daemon.calls(f.method))
                if (!best || call.deadline_after_receipt() > *best) best = call.deadline_after_receipt();
            return best;
        };
        // With no call recorded, value_or gives 0 ms, so the first attempt is made for each
        // function not called before. Up to five attempts follow until one arrives with time left.
        // The result is dropped because the recorded deadline is what counts here.
        for (int attempt = 0; attempt < 5 && most_left().value_or(0ms) <= 0ms; ++attempt) (void)f.call(client);
        const auto best = most_left();
        ASSERT_TRUE(best.has_value()) << f.name;
        // The deadline is counted from the call: it lies within a few seconds of the fixed length (the
        // wire form of a gRPC timeout rounds it up by at most about 1%).
        const auto left = *best;
        // For a 100 ms deadline the upper limit is 100 + 1 + 10 = 111 ms.
        EXPECT_LE(left, f.deadline + f.deadline / 100 + std::chrono::milliseconds(10)) << f.name;
        // At most 5 seconds may be lost on the way. A deadline shorter than that gets a lower
        // limit of 0, so some time must be left, while one of 30 seconds would need more than 25.
        // The template argument is spelled out because the two durations have different types.
        EXPECT_GT(left, f.deadline - std::min<std::chrono::milliseconds>(f.deadline, 5s)) << f.name;
    }
}

TEST(StorageDaemonClient, ErrorStatusIsAnErrorForEveryFunction) {
    DaemonDouble daemon;
    // Good replies are in place first, so the failures below can come from the error status and
    // not from an empty reply.
    script_good_replies(daemon);
    for (const auto& f : all_functions())
        daemon.set_behaviour(f.method, DaemonBehaviour::fail(grpc::StatusCode::INTERNAL, "boom"));
    DaemonClient client(daemon.address());
    for (const auto& f : all_functions()) EXPECT_FALSE(f.call(client)) << f.name;
}

TEST(StorageDaemonClient, NoDaemonListeningIsAnErrorForEveryFunction) {
    // Nothing answers at this address, so the calls fail on the connection itself.
    DaemonClient client(test::unused_loopback_address());
    for (const auto& f : all_functions()) EXPECT_FALSE(f.call(client)) << f.name;
}

TEST(StorageDaemonClient, StoppedDaemonIsAnError) {
    DaemonDouble daemon;
    script_good_replies(daemon);
    // Copied while the daemon still runs, as the client is built after the stop.
    const std::string address = daemon.address();
    daemon.stop();
    DaemonClient client(address);
    EXPECT_FALSE(client.get_host_id().ok());
    EXPECT_FALSE(client.get_id("5").ok());
    EXPECT_FALSE(client.get_merkle("5").ok());
}

TEST(StorageDaemonClient, SlowDaemonPastTheShortDeadlineIsAnError) {
    DaemonDouble daemon;
    script_good_replies(daemon);
    DaemonClient client(daemon.address());
    for (const auto& f : all_functions()) {
        // The three-second delay is meant for the engine deadline, so functions with another
        // deadline are passed over.
        if (f.deadline != kEngineDeadline) continue;
        // The scripted reply would be good if it came in time, which leaves lateness as the cause
        // of the error.
        daemon.set_behaviour(f.method, DaemonBehaviour::slow(3s));
        EXPECT_FALSE(f.call(client)) << f.name;
    }
}

TEST(StorageDaemonClient, GetMerkleConvertsTheRootAndSendsOnlyTheId) {
    DaemonDouble daemon;
    proto::GetMerkleReply reply;
    // The length is given because the bytes begin with a zero; built from the literal alone, the
    // string would be empty. The zero must also survive as the leading 00 of the hex text.
    reply.mutable_root()->set_normalroot(std::string("\x00\xab\xcd\xef", 4));
    reply.mutable_root()->set_totalblocks(4096);
    reply.mutable_root()->set_version(3);
    daemon.set_reply("GetMerkle", reply);
    auto r = DaemonClient(daemon.address()).get_merkle("zov-9");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->root_hex, "00abcdef");
    EXPECT_EQ(r->block_count, 4096);
    EXPECT_EQ(r->version, 3);
    // GetMerkle and GetMerkleProof share this request message, so the fields that belong to the
    // proof call have to stay at their defaults here.
    auto req = daemon.calls("GetMerkle").at(0).as<proto::GetMerkleRequest>();
    EXPECT_EQ(req.id(), "zov-9");
    EXPECT_EQ(req.cid(), "");
    EXPECT_EQ(req.idx(), 0);
    EXPECT_EQ(req.version(), 0);
}

TEST(StorageDaemonClient, GetMerkleWithoutARootIsAnError) {
    DaemonDouble daemon;
    DaemonClient client(daemon.address());
    daemon.set_reply("GetMerkle", proto::GetMerkleReply{});  // no root at all
    EXPECT_FALSE(client.get_merkle("1").ok());
    // Other fields being set doesn't make up for missing root bytes.
    proto::GetMerkleReply empty_root;
    empty_root.mutable_root()->set_totalblocks(5);  // a root message whose root bytes are empty
    daemon.set_reply("GetMerkle", empty_root);
    EXPECT_FALSE(client.get_merkle("1").ok());
}

TEST(StorageDaemonClient, GetMerkleProofKeepsTheProofOrder) {
    DaemonDouble daemon;
    DaemonClient client(daemon.address());
    proto::MerkleProofResp reply;
    reply.set_data("\xde\xad");
    // The steps differ in value and length, so a changed order or steps joined together would show
    // in the hex list.
    reply.add_proofs("\x01");
    reply.add_proofs("\x02\x03");
    reply.add_proofs("\xff");
    daemon.set_reply("GetMerkleProof", reply);
    auto r = client.get_merkle_proof("cid-x", 17, "zov-2", 5);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->data_hex, "dead");
    EXPECT_EQ(r->proofs, (std::vector<std::string>{"01", "0203", "ff"}));
    // The call takes two strings and two integers, and swapping either pair would still compile.
    // Distinct values catch that.
    auto req = daemon.calls("GetMerkleProof").at(0).as<proto::GetMerkleRequest>();
    EXPECT_EQ(req.id(), "zov-2");
    EXPECT_EQ(req.cid(), "cid-x");
    EXPECT_EQ(req.idx(), 17);
    EXPECT_EQ(req.version(), 5);

    reply.clear_proofs();  // a one-block tree: data and an empty path
    daemon.set_reply("GetMerkleProof", reply);
    r = client.get_merkle_proof("cid-x", 0, "zov-2", 5);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->proofs.empty());

    daemon.set_reply("GetMerkleProof", proto::MerkleProofResp{});  // no data: nothing to prove with
    EXPECT_FALSE(client.get_merkle_proof("cid-x", 0, "zov-2", 5).ok());
}

TEST(StorageDaemonClient, GetMerkleHashDecodesBase64Strictly) {
    DaemonDouble daemon;
    DaemonClient client(daemon.address());
    struct Case {
        std::string hash;
        bool ok;
        std::string hex;
    };
    // The first case covers 32 bytes, 00 to 1f. The refused ones are an empty hash, which must not
    // pass as zero bytes of data, a text without its padding, and one with a character outside the
    // base64 alphabet.
    const Case cases[] = {
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", true,
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
        {"AQI=", true, "0102"},
        {"", false, ""},
        {"AQI", false, ""},
        {"AQ*=", false, ""},
    };
    for (const auto& c : cases) {
        proto::GetMerkleHashResponse reply;
        reply.set_hash(c.hash);
        daemon.set_reply("GetMerkleHash", reply);
        auto r = client.get_merkle_hash("zov-3", "cid-3", "nonce", 9);
        EXPECT_EQ(r.ok(), c.ok) << c.hash;
        // The hex is read only when success was both expected and reached, so a failed result is
        // not dereferenced.
        if (c.ok && r.ok()) {
            EXPECT_EQ(*r, c.hex);
        }
    }
}

TEST(StorageDaemonClient, GetMerkleHashSendsTheNonceBytesUnchanged) {
    DaemonDouble daemon;
    proto::GetMerkleHashResponse reply;
    reply.set_hash("AQI=");
    daemon.set_reply("GetMerkleHash", reply);
    // The length of 6 keeps the zero byte inside the string. The space after \xff is needed too: c
    // is a hex digit and would otherwise become part of the escape. The bytes are not valid UTF-8,
    // so they show a nonce being treated as text.
    const std::string nonce("a\0b\xff c", 6);
    ASSERT_TRUE(DaemonClient(daemon.address()).get_merkle_hash("zov-4", "cid-4", nonce, 42).ok());
    auto req = daemon.calls("GetMerkleHash").at(0).as<proto::GetMerkleHashRequest>();
    EXPECT_EQ(req.id(), "zov-4");
    EXPECT_EQ(req.cid(), "cid-4");
    EXPECT_EQ(req.nonce(), nonce);
    EXPECT_EQ(req.idx(), 42);
    EXPECT_EQ(req.version(), 0);
}

TEST(StorageDaemonClient, GetIdFallsBackToTheGivenIdAndSendsTidAndTyp) {
    DaemonDouble daemon;
    DaemonClient client(daemon.address());
    proto::IDResponse known;
    known.set_zovid("zov-77");
    daemon.set_reply("GetID", known);
    // A known id is answered with the daemon's zovid. The empty reply scripted next is no error:
    // the id given by the caller comes back instead.
    EXPECT_EQ(*client.get_id("77"), "zov-77");
    daemon.set_reply("GetID", proto::IDResponse{});
    EXPECT_EQ(*client.get_id("78"), "78");
    auto req = daemon.calls("GetID").at(0).as<proto::IDRequest>();
    EXPECT_EQ(req.id(), "77");
    // The caller passes just an id; tid and typ are filled in by the client, and their values are
    // fixed here.
    EXPECT_EQ(req.tid(), 3);
    EXPECT_EQ(req.typ(), 32u);
}

TEST(StorageDaemonClient, GetFileInfoPassesTheIdListEvenWhenEmpty) {
    DaemonDouble daemon;
    proto::GroupByIdResponse reply;
    auto* c = reply.add_contents();
    c->set_id("a");
    c->set_total(1000);
    c->set_count(2);
    daemon.set_reply("GroupByIds", reply);
    // Success is required here, so the stretched engine deadline keeps a busy machine from failing
    // the test.
    DaemonClient client = relaxed_client(daemon.address());
    auto r = client.get_file_info({"a", "b"});
    ASSERT_TRUE(r.ok());
    // Two ids were asked for and one entry came back: the client hands on the reply without
    // demanding an entry per id.
    ASSERT_EQ(r->contents_size(), 1);
    EXPECT_EQ(r->contents(0).total(), 1000);
    EXPECT_EQ(r->contents(0).count(), 2);
    ASSERT_TRUE(client.get_file_info({}).ok());
    auto calls = daemon.calls("GroupByIds");
    // The empty list must still reach the daemon as a call of its own. This check is fatal because
    // the lines below index both calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].as<proto::RequestIds>().ids_size(), 2);
    EXPECT_EQ(calls[1].as<proto::RequestIds>().ids_size(), 0);
}

TEST(StorageDaemonClient, GetHostIdAndOrderStorageAnswerTheReply) {
    DaemonDouble daemon;
    proto::HostIDReply host;
    host.set_peerid("12D3KooWpeer");
    daemon.set_reply("GetHostID", host);
    proto::ListStorageInfoResponse list;
    auto* info = list.add_storage_info();
    info->set_id("s1");
    info->set_size(123);
    info->set_pin(true);
    // The second entry has just an id, which shows that entries keep their order and that unset
    // fields are accepted.
    list.add_storage_info()->set_id("s2");
    daemon.set_reply("ListStorageInfo", list);
    DaemonClient client = relaxed_client(daemon.address());
    EXPECT_EQ(*client.get_host_id(), "12D3KooWpeer");
    auto r = client.get_order_storage({"x", "y"});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].size(), 123);
    EXPECT_TRUE((*r)[0].pin());
    EXPECT_EQ((*r)[1].id(), "s2");
    // The ids must go into the ids field; cids has the same shape and has to stay empty.
    auto req = daemon.calls("ListStorageInfo").at(0).as<proto::ListStorageInfoRequest>();
    EXPECT_EQ(req.ids_size(), 2);
    EXPECT_EQ(req.cids_size(), 0);
}

}  // namespace
}  // namespace jox::storage

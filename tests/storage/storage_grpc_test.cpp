// proto.Storage over the process's own listener and gRPC layer, called by three independent gRPC
// stacks: grpc++ (C-core), python3-grpcio and @grpc/grpc-js.
#include "storage/storage_grpc.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "frame/json.hpp"
#include "grpc/server.hpp"
#include "net/server.hpp"
#include "source_paths.hpp"
#include "storage.grpc.pb.h"
#include "storage/storage_test_db.hpp"

namespace jox::storage {
namespace {

using test::StorageTestDb;
// Fixture rows state space in whole GiB as text, while replies carry bytes. The type is 64 bits
// wide because 60 * GiB is 64424509440, more than a 32-bit int holds.
constexpr int64_t GiB = int64_t{1} << 30;

// A chain client stand-in: scripted lookups and pushes, with every call recorded. The handlers run on
// the listener's workers, so the test scripts and reads it under the same lock.
struct FakeChain {
    std::mutex mu;
    std::vector<std::string> lookups;
    // Drops by one per failed lookup; at 0 lookups answer with the account again.
    int failures_left = 0;
    ChainAccount account;
    // An empty value makes add_merkle fail, which is how a test scripts a failed push.
    std::string txid = "tx-1";
    int pushes = 0;

    void set_account(ChainAccount a) {
        std::lock_guard lock(mu);
        account = std::move(a);
    }
    void fail_next(int n) {
        std::lock_guard lock(mu);
        failures_left = n;
    }
    void set_txid(std::string t) {
        std::lock_guard lock(mu);
        txid = std::move(t);
    }
    std::vector<std::string> seen_lookups() {
        std::lock_guard lock(mu);
        return lookups;
    }
    int push_count() {
        std::lock_guard lock(mu);
        return pushes;
    }

    // The first two lambdas capture this and not a copy, so later set_account, fail_next and
    // set_txid calls take effect on a service that already holds the port. The FakeChain must
    // therefore outlive that service and must not be moved.
    ChainPort port() {
        ChainPort p;
        p.get_order_account = [this](std::string_view name) -> Result<ChainAccount> {
            std::lock_guard lock(mu);
            // Recorded before the failure check, so that failed attempts show up in seen_lookups()
            // as well; the retry test counts them there.
            lookups.emplace_back(name);
            if (failures_left > 0) {
                --failures_left;
                return make_error("chain node unreachable");
            }
            return account;
        };
        p.add_merkle = [this](int64_t, std::string_view, int64_t) -> Result<std::string> {
            std::lock_guard lock(mu);
            // Counted before the outcome is decided, so a push_count() of 0 means that no push was
            // even tried.
            ++pushes;
            if (txid.empty()) return make_error("push failed");
            return txid;
        };
        p.pool_account_name = [] { return std::string("poolacct1111"); };
        return p;
    }
};

// Runs a shell command and returns what it printed on stdout, less the trailing line ends. Neither
// a failed popen nor the exit status is reported, so callers judge the outcome by the text or by
// its effects.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Makes one shell word of any text by single-quoting it. A quote inside closes the word, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. JSON payloads need this to keep their
// double quotes and braces through the shell.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// @grpc/grpc-js and @grpc/proto-loader under the build folder, installed once for all tests.
std::optional<std::string> node_modules() {
    const std::string prefix = std::string(JOX_BINARY_DIR) + "/node_grpc";
    const std::string modules = prefix + "/node_modules";
    auto ready = [&] {
        return std::filesystem::exists(modules + "/@grpc/grpc-js") &&
               std::filesystem::exists(modules + "/@grpc/proto-loader");
    };
    if (!ready()) {
        std::filesystem::create_directories(prefix);
        // Test processes may share the build folder, so flock lets one install at a time. The
        // directory test runs again inside the lock, and a process that had to wait finds the
        // modules there and skips npm.
        run_command("flock " + quoted(prefix + ".lock") + " sh -c " +
                    quoted("test -d " + modules + "/@grpc/proto-loader || npm install --prefix " + prefix +
                           " --no-audit --no-fund --loglevel=error @grpc/grpc-js @grpc/proto-loader") +
                    " >/dev/null 2>&1");
    }
    // Looks at the disk again because run_command does not tell whether npm succeeded. The empty
    // result makes the Node test skip itself.
    if (!ready()) return std::nullopt;
    return modules;
}

// Each test gets its own SQLite database, fake chain, service and listener on the loopback
// address, plus a grpc++ stub connected to it. The Python and Node helpers start a client process
// against the same port, so all three stacks meet the same server.
class StorageGrpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<StorageTestDb>("sqlite3");
        service_ = std::make_unique<GetOrderAccountService>(db_->database(), chain_.port());
        // Counts the pauses between chain lookups instead of waiting, which keeps the retry test
        // fast and lets it check how many there were.
        service_->set_sleep([this](std::chrono::milliseconds) { ++pauses_; });
        register_storage_service(grpc_, *service_);
        net::Handler http = [](net::Request&) {
            net::Response r;
            r.status = 404;
            return r;
        };
        net::ServerOptions options;
        options.host = "127.0.0.1";
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // listen() returns the chosen port, which the stub and both client scripts need.
        options.port = 0;
        server_ = std::make_unique<net::Server>(options, grpc::combined_handler(grpc_, http));
        auto port = server_->listen();
        // A failure here ends SetUp, and GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(port.ok()) << port.message();
        port_ = *port;
        server_->start();
        stub_ = proto::Storage::NewStub(
            ::grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), ::grpc::InsecureChannelCredentials()));
    }
    void TearDown() override {
        // The pointer is null if SetUp ended before the server was made. The stop comes before the
        // members are destroyed because the handlers use the service, the database and the fake
        // chain.
        if (server_) server_->stop();
    }

    // Stderr is merged into the result, so a failing client's message lands in the text that the
    // test parses or compares. The raw: methods take their payload as hex digits instead of JSON.
    std::string python(const std::string& method, const std::string& payload) {
        return run_command("/usr/bin/python3 " +
                           quoted(std::string(JOX_SOURCE_DIR) + "/tests/storage/storage_client.py") + " " +
                           quoted(std::string(JOX_BINARY_DIR) + "/python_proto") + " " + std::to_string(port_) + " " +
                           quoted(method) + " " + quoted(payload) + " 2>&1");
    }
    // Needs the folder returned by node_modules(), so a test has to obtain that first. This client
    // is handed the .proto file itself, where the Python one gets a folder under the build
    // directory.
    std::string node(const std::string& modules, const std::string& method, const std::string& payload) {
        return run_command("node " + quoted(std::string(JOX_SOURCE_DIR) + "/tests/storage/storage_client.js") + " " +
                           quoted(modules) + " " + quoted(std::string(JOX_SOURCE_DIR) + "/proto/storage.proto") + " " +
                           std::to_string(port_) + " " + quoted(method) + " " + quoted(payload) + " 2>&1");
    }

    // Two miners and a sold order 77 of 100 GiB on bill "b77".
    void seed_order_77() {
        // Weight times free space gives scores of 120 and 80, so the first miner is used up first:
        // 60 of the 100 GiB come from it and the remaining 40 from the second.
        db_->add_miner("60", 2);
        db_->add_miner("80", 1);
        db_->add_selling_order("77", "b77", "100 PST", "buyer1");
    }

    // Declared before service_, whose port points into it: members are destroyed in reverse order,
    // so the service goes first.
    FakeChain chain_;
    std::atomic<int> pauses_ = 0;  // counted on a worker, read by the test
    std::unique_ptr<StorageTestDb> db_;
    std::unique_ptr<GetOrderAccountService> service_;
    grpc::Server grpc_;
    std::unique_ptr<net::Server> server_;
    unsigned short port_ = 0;
    std::unique_ptr<proto::Storage::Stub> stub_;
};

// Puts "active" ahead of "owner" and gives the owner two keys, so code that takes the first
// permission or the first key returns a visibly wrong answer.
ChainAccount account_with_keys() {
    ChainAccount a;
    a.account_name = "buyer1";
    a.permissions = {{"active", {"EOS_ACTIVE"}}, {"owner", {"EOS_OWNER_1", "EOS_OWNER_2"}}};
    return a;
}

TEST_F(StorageGrpcTest, OrderAccountAnswersTheLastOwnerKeyOfTheBuyer) {
    db_->add_selling_order("42", "b1", "10", "buyer1");
    chain_.set_account(account_with_keys());
    ::grpc::ClientContext ctx;
    proto::GetOrderAccountRequest req;
    req.set_order_id(42);
    proto::GetOrderAccountResp resp;
    ASSERT_TRUE(stub_->GetOrderAccount(&ctx, req, &resp).ok());
    EXPECT_EQ(resp.key(), "EOS_OWNER_2");
    EXPECT_EQ(resp.account_name(), "buyer1");
    // The name looked up is the user_id of the selling order, and one success ends the attempts.
    EXPECT_EQ(chain_.seen_lookups(), std::vector<std::string>{"buyer1"});
    EXPECT_EQ(pauses_, 0);
}

TEST_F(StorageGrpcTest, OrderAccountKeyTable) {
    struct Case {
        const char* name;
        std::vector<ChainAccount::Permission> permissions;
        std::string key;
    };
    // The permission name must match "owner" exactly, case included. With several owner
    // permissions the last key of the last one wins, so K1 followed by K2 and K3 gives K3.
    const Case cases[] = {
        {"no owner permission", {{"active", {"K1"}}}, ""},
        {"owner without keys", {{"owner", {}}}, ""},
        {"owner named in another case", {{"Owner", {"K1"}}}, ""},
        {"two owner permissions", {{"owner", {"K1"}}, {"owner", {"K2", "K3"}}}, "K3"},
    };
    for (const auto& c : cases) {
        ChainAccount a;
        a.account_name = "acct";
        a.permissions = c.permissions;
        EXPECT_EQ(owner_key_of(a), c.key) << c.name;
    }
}

TEST_F(StorageGrpcTest, OrderAccountRetriesThreeTimesThenAnswersEmpty) {
    // Ten failures are more than the service's attempts can use up, so it is the service that ends
    // the retries and not a lookup that succeeds.
    chain_.fail_next(10);
    ::grpc::ClientContext ctx;
    proto::GetOrderAccountRequest req;
    req.set_order_id(5);  // no selling order: the empty name is looked up
    proto::GetOrderAccountResp resp;
    // The call itself succeeds even though the chain is unreachable; a client sees the failure
    // only as empty fields.
    ASSERT_TRUE(stub_->GetOrderAccount(&ctx, req, &resp).ok());
    EXPECT_EQ(resp.key(), "");
    EXPECT_EQ(resp.account_name(), "");
    EXPECT_EQ(chain_.seen_lookups(), (std::vector<std::string>{"", "", ""}));
    // A pause follows the last failed attempt too: three lookups make three pauses, not two.
    EXPECT_EQ(pauses_, 3);
}

TEST_F(StorageGrpcTest, OrderMerkleStoresTheRowAndAnswersItsJson) {
    ::grpc::ClientContext ctx;
    proto::GetOrderMerkleRequest req;
    req.set_order_id(9);
    req.set_merkleroot("ab<&>cd");
    req.set_datablockcount(64);
    proto::GetOrderMerkleResp resp;
    ASSERT_TRUE(stub_->GetOrderMerkle(&ctx, req, &resp).ok());
    // Searches the raw message, because parsing turns the escapes back into the plain characters
    // that are checked further down.
    EXPECT_NE(resp.message().find("ab\\u003c\\u0026\\u003ecd"), std::string::npos) << resp.message();
    auto json = Json::parse(resp.message());
    // Gathered in the order of the text, so the comparison fixes the order of the fields as well
    // as their names.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "createdAt", "updatedAt", "memo", "sender", "order_id", "merkle_root",
                                        "data_block_count", "transaction_id", "state", "fault", "version"}));
    EXPECT_GT(json["id"].get<int64_t>(), 0);
    EXPECT_EQ(json["sender"], "poolacct1111");
    EXPECT_EQ(json["order_id"], 9);
    EXPECT_EQ(json["merkle_root"], "ab<&>cd");
    EXPECT_EQ(json["data_block_count"], 64);
    EXPECT_EQ(json["transaction_id"], "tx-1");
    EXPECT_TRUE(json["createdAt"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(db_->count("quv_merkle"), 1);
}

TEST_F(StorageGrpcTest, OrderMerkleWithAFailedPushStoresNothing) {
    chain_.set_txid("");
    ::grpc::ClientContext ctx;
    proto::GetOrderMerkleRequest req;
    req.set_order_id(9);
    req.set_merkleroot("abcd");
    proto::GetOrderMerkleResp resp;
    ASSERT_TRUE(stub_->GetOrderMerkle(&ctx, req, &resp).ok());
    // A failed push still answers OK, with every field of the row at its zero value. The exact
    // text is compared because clients receive this JSON as a plain string.
    EXPECT_EQ(resp.message(),
              "{\"id\":0,\"createdAt\":\"0001-01-01T00:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\",\"memo\":\"\","
              "\"sender\":\"\",\"order_id\":0,\"merkle_root\":\"\",\"data_block_count\":0,\"transaction_id\":\"\","
              "\"state\":\"\",\"fault\":\"\",\"version\":0}");
    EXPECT_EQ(db_->count("quv_merkle"), 0);
}

TEST_F(StorageGrpcTest, ConcurrentOrderMinerCallsAllocateOnce) {
    seed_order_77();
    std::vector<std::thread> threads;
    std::vector<proto::GetOrderMinerResp> replies(2);
    std::vector<char> ok(2);  // one byte each: the two threads write apart
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            ::grpc::ClientContext ctx;
            proto::GetOrderMinerRequest req;
            req.set_order_id(77);
            ok[i] = stub_->GetOrderMiner(&ctx, req, &replies[i]).ok();
        });
    // Joined before the first check: a failing ASSERT leaves the function, and destroying a thread
    // that is still joinable would terminate the whole test program.
    for (auto& t : threads) t.join();
    // Two rows and not four: whichever call comes second has to answer from the shares already
    // stored instead of planning the order again.
    EXPECT_EQ(db_->shares("77").size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ok[i]);
        ASSERT_EQ(replies[i].order_miner_size(), 2);
        EXPECT_EQ(replies[i].order_miner(0).space(), 60 * GiB);
        EXPECT_EQ(replies[i].order_miner(1).space(), 40 * GiB);
    }
}

TEST_F(StorageGrpcTest, PythonClientSpeaksTheService) {
    seed_order_77();
    chain_.set_account(account_with_keys());
    auto account = SortedJson::parse(python("GetOrderAccount", R"({"order_id": "77"})"));
    EXPECT_EQ(account["key"], "EOS_OWNER_2");
    EXPECT_EQ(account["account_name"], "buyer1");

    auto miners = SortedJson::parse(python("GetOrderMiner", R"({"order_id": "77"})"));
    EXPECT_EQ(miners["bill_id"], "b77");
    ASSERT_EQ(miners["order_miner"].size(), 2u);
    EXPECT_EQ(miners["order_miner"][0]["space"], std::to_string(60 * GiB));  // int64 as JSON text
    EXPECT_EQ(miners["order_miner"][0]["weight"], 2);
    EXPECT_EQ(miners["order_miner"][0]["miner_type"], "s3");

    auto merkle = SortedJson::parse(
        python("GetOrderMerkle", R"({"order_id": "3", "merkleRoot": "ff", "dataBlockCount": "2"})"));
    // The message field is itself JSON text inside the JSON reply, so it takes a second parse.
    EXPECT_EQ(SortedJson::parse(merkle["message"].get<std::string>())["merkle_root"], "ff");
}

TEST_F(StorageGrpcTest, MalformedRequestIsRefusedBeforeAnyWork) {
    // Order 77 could be allocated from the start, so zero rows after the bad request comes from
    // the refusal and not from missing data.
    seed_order_77();
    // Field 1 announced as 255 bytes of data that never come.
    EXPECT_TRUE(python("raw:/proto.Storage/GetOrderMiner", "0aff").starts_with("ERROR 13 "));
    EXPECT_EQ(db_->count("miner_space_dis"), 0);
    EXPECT_TRUE(python("raw:/proto.Storage/GetOrderMerkle", "1a05616263").starts_with("ERROR 13 "));
    EXPECT_EQ(chain_.push_count(), 0);
    // An unknown method answers 12, distinct from the 13 given for a body that cannot be read.
    EXPECT_TRUE(python("raw:/proto.Storage/NoSuchMethod", "").starts_with("ERROR 12 "));
    // A good message after the refusals still works on the same server.
    EXPECT_EQ(python("raw:/proto.Storage/GetOrderMiner",
                     "08"
                     "4d")
                  .substr(0, 8),
              R"({"raw": )");
    // The same order now has its two shares, so the earlier refusal left nothing behind that
    // blocks it.
    EXPECT_EQ(db_->count("miner_space_dis"), 2);
}

TEST_F(StorageGrpcTest, NodeClientSpeaksTheService) {
    auto modules = node_modules();
    // Skips rather than fails, since the modules come from the network and their absence says
    // nothing about the service.
    if (!modules) GTEST_SKIP() << "npm could not install @grpc/grpc-js and @grpc/proto-loader (registry unreachable)";
    seed_order_77();
    chain_.set_account(account_with_keys());
    auto account = SortedJson::parse(node(*modules, "GetOrderAccount", R"({"order_id": "77"})"));
    EXPECT_EQ(account["key"], "EOS_OWNER_2");
    EXPECT_EQ(account["account_name"], "buyer1");

    auto miners = SortedJson::parse(node(*modules, "GetOrderMiner", R"({"order_id": "77"})"));
    EXPECT_EQ(miners["bill_id"], "b77");
    ASSERT_EQ(miners["order_miner"].size(), 2u);
    EXPECT_EQ(miners["order_miner"][1]["space"], std::to_string(40 * GiB));
    EXPECT_EQ(miners["order_miner"][1]["weight"], 1);

    // An order that does not exist is no error: the reply has an empty bill and no miners.
    auto unknown = SortedJson::parse(node(*modules, "GetOrderMiner", R"({"order_id": "123456"})"));
    EXPECT_EQ(unknown["bill_id"], "");
    EXPECT_TRUE(unknown["order_miner"].empty());

    auto merkle = SortedJson::parse(
        node(*modules, "GetOrderMerkle", R"({"order_id": "4", "merkleRoot": "ee", "dataBlockCount": "1"})"));
    EXPECT_EQ(SortedJson::parse(merkle["message"].get<std::string>())["transaction_id"], "tx-1");
}

}  // namespace
}  // namespace jox::storage

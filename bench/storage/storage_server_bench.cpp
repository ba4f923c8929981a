// A load target for run.sh: the listener with proto.Storage (chain lookups answered at once in process)
// and a ping route answering the usual JSON, on a throw-away SQLite database. Prints the port, serves
// until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "grpc/server.hpp"
#include "models/setup.hpp"
#include "net/server.hpp"
#include "storage/storage_grpc.hpp"
#include "storage/storage_test_db.hpp"

using namespace jox;

int main() {
    test::StorageTestDb db("sqlite3");
    db.add_selling_order("42", "bill", "10", "buyer1");
    // The session pool limits the service runs with.
    db.database().set_pool_limits(models::service_pool_limits());
    storage::ChainPort chain;
    chain.get_order_account = [](std::string_view name) -> Result<storage::ChainAccount> {
        return storage::ChainAccount{std::string(name), {{"owner", {"EOS_OWNER"}}}};
    };
    chain.add_merkle = [](int64_t, std::string_view, int64_t) -> Result<std::string> { return std::string("tx"); };
    chain.pool_account_name = [] { return std::string("pool"); };
    storage::GetOrderAccountService service(db.database(), chain);
    grpc::Server grpc_server;
    storage::register_storage_service(grpc_server, service);
    net::Handler ping = [](net::Request&) {
        net::Response r;
        r.headers.add("Content-Type", "application/json; charset=utf-8");
        r.body = R"({"code":200,"message":"Response success","result":"pong"})";
        return r;
    };
    net::ServerOptions options;
    options.host = "127.0.0.1";
    net::Server server(options, grpc::combined_handler(grpc_server, ping));
    auto port = server.listen();
    if (!port) {
        std::fprintf(stderr, "listen: %s\n", port.message().c_str());
        return 1;
    }
    server.start();
    std::printf("%u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    server.stop();
    return 0;
}

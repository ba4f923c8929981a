/*
 * Binds three gRPC method paths to one service object, each handler passing its request straight
 * on and returning either a reply or a status.
 */
#include "storage/storage_grpc.hpp"

namespace jox::storage {

// The handlers capture the service by reference, so it must outlive any call the server can still
// make to them.
void register_storage_service(grpc::Server& server, GetOrderAccountService& service) {
    server.add_method<proto::GetOrderAccountRequest, proto::GetOrderAccountResp>(
        "/proto.Storage/GetOrderAccount",
        [&service](const proto::GetOrderAccountRequest& req) -> std::variant<proto::GetOrderAccountResp, grpc::Status> {
            return service.get_order_account(req);
        });
    server.add_method<proto::GetOrderMerkleRequest, proto::GetOrderMerkleResp>(
        "/proto.Storage/GetOrderMerkle",
        [&service](const proto::GetOrderMerkleRequest& req) -> std::variant<proto::GetOrderMerkleResp, grpc::Status> {
            return service.get_order_merkle(req);
        });
    server.add_method<proto::GetOrderMinerRequest, proto::GetOrderMinerResp>(
        "/proto.Storage/GetOrderMiner",
        [&service](const proto::GetOrderMinerRequest& req) -> std::variant<proto::GetOrderMinerResp, grpc::Status> {
            return service.get_order_miner(req);
        });
}

}  // namespace jox::storage

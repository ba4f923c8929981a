#pragma once
// Registration of proto.Storage on the process's gRPC server.
#include "grpc/server.hpp"
#include "storage/storage_service.hpp"

namespace jox::storage {

// Adds "/proto.Storage/GetOrderAccount", "/proto.Storage/GetOrderMerkle" and "/proto.Storage/GetOrderMiner".
// The service must outlive the server. A request that does not decode is refused by the gRPC layer
// before any operation runs; every decoded request gets a normal reply.
void register_storage_service(grpc::Server& server, GetOrderAccountService& service);

}  // namespace jox::storage

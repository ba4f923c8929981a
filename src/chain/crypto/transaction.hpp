#pragma once
// Chain transactions: binary packing, the signing digest, the reference block (TaPoS) and the body of
// push_transaction.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chain/crypto/keys.hpp"
#include "frame/result.hpp"

namespace jox::chain {

struct PermissionLevel {
    std::string actor, permission;
};

struct Action {
    std::string account, name;
    std::vector<PermissionLevel> authorization;
    std::string data;  // serialized argument bytes (binary)
};

struct Extension {
    std::uint16_t type = 0;
    std::string data;  // binary
};

struct Transaction {
    std::uint32_t expiration = 0;  // seconds since the epoch, UTC
    std::uint16_t ref_block_num = 0;
    std::uint32_t ref_block_prefix = 0;
    std::uint32_t max_net_usage_words = 0;  // varuint32 on the wire
    std::uint8_t max_cpu_usage_ms = 0;
    std::uint32_t delay_sec = 0;  // varuint32 on the wire
    std::vector<Action> actions;
    std::vector<Action> context_free_actions;  // packed before `actions`, as the node expects
    std::vector<Extension> extensions;
};

// Binary form; refuses names that are not valid chain names.
Result<std::string> pack(const Transaction& trx);
// Inverse of pack; refuses truncated input and trailing bytes.
Result<Transaction> unpack(std::string_view packed);

// sha256(chain_id || packed || 32 zero bytes): no context-free data. chain_id_hex is 64 hex digits.
Result<Digest> signing_digest(std::string_view chain_id_hex, std::string_view packed);
// Hex sha256 of the packed transaction: the id the node answers.
std::string transaction_id(std::string_view packed);

// ref_block_num = low 16 bits of the block number (the id's first 4 bytes, big-endian);
// ref_block_prefix = the id's bytes 8..11 read little-endian. head_block_id_hex is 64 hex digits.
Status set_reference_block(Transaction& trx, std::string_view head_block_id_hex);

// {"signatures":[...],"compression":"none","packed_context_free_data":"","packed_trx":"<hex>"}
std::string packed_transaction_json(const std::vector<Signature>& signatures, std::string_view packed);

}  // namespace jox::chain

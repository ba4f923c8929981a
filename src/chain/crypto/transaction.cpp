/*
 * Turns transactions into the chain's binary form and back, and derives from those bytes what a
 * push needs. pack and unpack walk the same field order, so a change to one needs the same change
 * in the other. set_reference_block alters the transaction and so must run before pack.
 * signing_digest, transaction_id and packed_transaction_json then take the packed bytes, and they
 * must get the same ones for signature, id and body to agree. The first failing read or invalid
 * name ends the work with an error.
 */
#include "chain/crypto/transaction.hpp"

#include "chain/crypto/binary.hpp"
#include "chain/crypto/name.hpp"
#include "frame/hex.hpp"

namespace jox::chain {
namespace {

using detail::BinaryReader;
using detail::BinaryWriter;

Status write_name(BinaryWriter& out, std::string_view name, std::string_view field) {
    auto value = name_from_string(name);
    if (!value) return make_error(std::string(field) + ": " + value.message());
    out.u64(value.value());
    return {};
}

Status write_action(BinaryWriter& out, const Action& action) {
    // Wire order: account, name, the count of levels with their actor and permission pairs, then
    // the argument bytes. read_action reads in this order.
    if (auto s = write_name(out, action.account, "action account"); !s) return s;
    if (auto s = write_name(out, action.name, "action name"); !s) return s;
    out.varuint32(static_cast<std::uint32_t>(action.authorization.size()));
    for (const auto& level : action.authorization) {
        if (auto s = write_name(out, level.actor, "authorization actor"); !s) return s;
        if (auto s = write_name(out, level.permission, "authorization permission"); !s) return s;
    }
    out.bytes(action.data);
    return {};
}

Status write_actions(BinaryWriter& out, const std::vector<Action>& actions) {
    out.varuint32(static_cast<std::uint32_t>(actions.size()));
    for (const auto& action : actions)
        if (auto s = write_action(out, action); !s) return s;
    return {};
}

Result<std::string> read_name(BinaryReader& in) {
    auto value = in.u64();
    if (!value) return value.error();
    return name_to_string(value.value());
}

Result<Action> read_action(BinaryReader& in) {
    Action action;
    auto account = read_name(in);
    if (!account) return account.error();
    auto name = read_name(in);
    if (!name) return name.error();
    action.account = std::move(account.value());
    action.name = std::move(name.value());
    auto levels = in.count();
    if (!levels) return levels.error();
    // The count comes from the input, so nothing is reserved from it; the list grows by the levels
    // really read.
    for (std::uint32_t i = 0; i < levels.value(); ++i) {
        auto actor = read_name(in);
        if (!actor) return actor.error();
        auto permission = read_name(in);
        if (!permission) return permission.error();
        action.authorization.push_back({std::move(actor.value()), std::move(permission.value())});
    }
    auto data = in.bytes();
    if (!data) return data.error();
    action.data = std::move(data.value());
    return action;
}

Result<std::vector<Action>> read_actions(BinaryReader& in) {
    auto n = in.count();
    if (!n) return n.error();
    std::vector<Action> actions;
    // A count larger than the remaining data ends at the first read that fails, and the actions
    // gathered so far are dropped.
    for (std::uint32_t i = 0; i < n.value(); ++i) {
        auto action = read_action(in);
        if (!action) return action.error();
        actions.push_back(std::move(action.value()));
    }
    return actions;
}

Result<std::vector<Extension>> read_extensions(BinaryReader& in) {
    auto n = in.count();
    if (!n) return n.error();
    std::vector<Extension> extensions;
    for (std::uint32_t i = 0; i < n.value(); ++i) {
        auto type = in.u16();
        if (!type) return type.error();
        auto data = in.bytes();
        if (!data) return data.error();
        extensions.push_back({type.value(), std::move(data.value())});
    }
    return extensions;
}

Status read_header(BinaryReader& in, Transaction& trx) {
    auto expiration = in.u32();
    // Each read runs only if the one before it succeeded; otherwise the earlier error is carried
    // along. Testing delay alone therefore covers all six, and nothing more is read after the
    // first failure.
    auto ref_num = expiration ? in.u16() : Result<std::uint16_t>(expiration.error());
    auto ref_prefix = ref_num ? in.u32() : Result<std::uint32_t>(ref_num.error());
    auto net_words = ref_prefix ? in.varuint32() : Result<std::uint32_t>(ref_prefix.error());
    auto cpu_ms = net_words ? in.u8() : Result<std::uint8_t>(net_words.error());
    auto delay = cpu_ms ? in.varuint32() : Result<std::uint32_t>(cpu_ms.error());
    if (!delay) return delay.error();
    // Reached only when all six reads succeeded, so a failed header leaves trx as it was.
    trx.expiration = expiration.value();
    trx.ref_block_num = ref_num.value();
    trx.ref_block_prefix = ref_prefix.value();
    trx.max_net_usage_words = net_words.value();
    trx.max_cpu_usage_ms = cpu_ms.value();
    trx.delay_sec = delay.value();
    return {};
}

Result<std::string> decode_32_bytes(std::string_view hex, std::string_view what) {
    auto bytes = from_hex(hex);
    if (!bytes) return make_error(std::string(what) + ": " + bytes.message());
    // The size is tested on the decoded bytes; set_reference_block indexes up to byte 11 and
    // relies on it.
    if (bytes.value().size() != 32) return make_error(std::string(what) + ": must be 32 bytes (64 hex digits)");
    return bytes;
}

}  // namespace

Result<std::string> pack(const Transaction& trx) {
    BinaryWriter out;
    out.u32(trx.expiration);
    out.u16(trx.ref_block_num);
    out.u32(trx.ref_block_prefix);
    out.varuint32(trx.max_net_usage_words);
    out.u8(trx.max_cpu_usage_ms);
    out.varuint32(trx.delay_sec);
    if (auto s = write_actions(out, trx.context_free_actions); !s) return s.error();
    if (auto s = write_actions(out, trx.actions); !s) return s.error();
    out.varuint32(static_cast<std::uint32_t>(trx.extensions.size()));
    for (const auto& extension : trx.extensions) {
        out.u16(extension.type);
        out.bytes(extension.data);
    }
    return out.take();
}

Result<Transaction> unpack(std::string_view packed) {
    BinaryReader in(packed);
    Transaction trx;
    if (auto s = read_header(in, trx); !s) return make_error("transaction: " + s.message());
    auto context_free = read_actions(in);
    if (!context_free) return make_error("transaction context-free actions: " + context_free.message());
    auto actions = read_actions(in);
    if (!actions) return make_error("transaction actions: " + actions.message());
    auto extensions = read_extensions(in);
    if (!extensions) return make_error("transaction extensions: " + extensions.message());
    // Bytes left over would be covered by the id and digest of the input yet be lost from trx.
    if (!in.at_end()) return make_error("transaction: trailing bytes after the extensions");
    trx.context_free_actions = std::move(context_free.value());
    trx.actions = std::move(actions.value());
    trx.extensions = std::move(extensions.value());
    return trx;
}

Result<Digest> signing_digest(std::string_view chain_id_hex, std::string_view packed) {
    auto chain_id = decode_32_bytes(chain_id_hex, "chain id");
    if (!chain_id) return chain_id.error();
    // sha256 runs over one buffer: 32 bytes of chain id, the packed bytes, then 32 zeros, so 100
    // packed bytes make 164. The chain id is hashed as raw bytes, not as hex, and ties the
    // signature to one chain.
    std::string message = std::move(chain_id.value());
    message.append(packed);
    message.append(32, '\0');
    return sha256(message);
}

std::string transaction_id(std::string_view packed) {
    // Neither the chain id nor the signatures enter this hash, so signing again leaves the id
    // unchanged.
    const auto digest = sha256(packed);
    return to_hex(digest.data(), digest.size());
}

Status set_reference_block(Transaction& trx, std::string_view head_block_id_hex) {
    auto id = decode_32_bytes(head_block_id_hex, "head block id");
    if (!id) return id.error();
    const auto byte = [&](std::size_t i) {
        // Going through unsigned char stops bytes from 0x80 up being sign-extended into the higher
        // bits.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(id.value()[i]));
    };
    // An id starting 00 01 02 03 gives block 0x00010203, whose low 16 bits are 0x0203 = 515.
    const std::uint32_t block_num = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    trx.ref_block_num = static_cast<std::uint16_t>(block_num & 0xffff);
    // Bytes 8..11 of 0a 0b 0c 0d give 0x0d0c0b0a, the reverse of the byte order used for the block
    // number.
    trx.ref_block_prefix = byte(8) | (byte(9) << 8) | (byte(10) << 16) | (byte(11) << 24);
    return {};
}

std::string packed_transaction_json(const std::vector<Signature>& signatures, std::string_view packed) {
    // Signature texts are base58 and the payload is hex: nothing here needs JSON escaping.
    std::string body = "{\"signatures\":[";
    // An empty vector gives "signatures":[], and the texts keep the order of the vector.
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        if (i > 0) body += ',';
        body += '"' + signatures[i].to_string() + '"';
    }
    body += "],\"compression\":\"none\",\"packed_context_free_data\":\"\",\"packed_trx\":\"";
    body += to_hex(packed);
    body += "\"}";
    return body;
}

}  // namespace jox::chain

/*
 * Builds the column mappings for six row types, each tying column names to struct members through
 * member pointers. A call to a type's table() takes the name from table_name(), hands it with the
 * type's own columns to db::based_table, and keeps the result in a function-local static. The
 * first call does the work and later calls return the same const object, so callers may hold the
 * reference until the statics are destroyed at exit. The space shares also pass through
 * db::with_indexes. A new member reaches the mapping only when it is added to the list here as
 * well as to the struct.
 */
#include "models/pool_tables.hpp"

namespace jox::models {

// The member's type is not part of C<R>, so string, integer, double, bool and optional members all
// give elements of one type and can stand in the same braced list.
template <class Row>
using C = db::Column<Row>;

// The compiler checks that each pointer names a member of R, but not that it belongs to the
// strings beside it. Swapping &R::username and &R::password would still build, since both are
// strings, and would put each value under the other's name. The same holds for every list below.
const db::Table<AccountEntity>& AccountEntity::table() {
    using R = AccountEntity;
    // C++ runs this initialiser once even when several threads make the first call together; the
    // others wait for it. If it throws, t stays unbuilt and the next call tries again.
    static const auto t = db::based_table<R>(table_name(), {
                                                               C<R>("username", "username", &R::username),
                                                               C<R>("password", "password", &R::password),
                                                               C<R>("status", "status", &R::status),
                                                               C<R>("quv_account", "quv_account", &R::quv_account),
                                                           });
    return t;
}

// Maps a miner's settings, where quantities such as space and pin_size are text while weight and
// port are integers, so the two kinds can't be compared without a conversion. A string pointer and
// an integer pointer are different types, so changing a member's type in the struct also changes
// what its entry here passes to the column.
const db::Table<MinerEntity>& MinerEntity::table() {
    using R = MinerEntity;
    // is_delete is the one column in these tables with a declared default. The struct's own
    // initialiser gives 0 to rows built in C++; the default is stated separately for the schema,
    // so a change to one needs the same change to the other.
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("ipaddress", "ipaddress", &R::ipaddress),
                                                 C<R>("space", "space", &R::space),
                                                 C<R>("token", "token", &R::token),
                                                 C<R>("status", "status", &R::status),
                                                 C<R>("access_key", "access_key", &R::access_key),
                                                 C<R>("secret_key", "secret_key", &R::secret_key),
                                                 C<R>("weight", "weight", &R::weight),
                                                 C<R>("miner_type", "miner_type", &R::miner_type),
                                                 C<R>("bucket", "bucket", &R::bucket),
                                                 C<R>("quv_account", "quv_account", &R::quv_account),
                                                 C<R>("buckets_usage", "buckets_usage", &R::buckets_usage),
                                                 C<R>("port", "port", &R::port),
                                                 C<R>("address", "address", &R::address),
                                                 C<R>("is_delete", "is_delete", &R::is_delete).with_default("0"),
                                                 C<R>("is_pin", "is_pin", &R::is_pin),
                                                 C<R>("pin_size", "pin_size", &R::pin_size),
                                                 C<R>("expire_on_week", "expire_on_week", &R::expire_on_week),
                                                 C<R>("stake_asset", "stake_asset", &R::stake_asset),
                                                 C<R>("peer_id", "peer_id", &R::peer_id),
                                                 C<R>("rpc", "rpc", &R::rpc),
                                                 C<R>("token_key", "token_key", &R::token_key),
                                                 C<R>("pellam_id", "pellam_id", &R::pellam_id),
                                             });
    return t;
}

// Column order matters in the four-column index. With miner_id, lock and deleted_at fixed, say
// miner 7, locked, not deleted, the matching entries lie side by side, and space comes last so its
// value can be read from the index itself. Moving space forward would scatter those entries, and
// dropping it would force a visit to each row. The index also serves a search on miner_id alone,
// but not one on lock alone. The keyed_text() marks sit on exactly the text columns that the
// indexes name; a further text column put into an index needs the same thought, because MariaDB
// can't index unbounded text without a key length. deleted_at isn't listed here because it comes
// with the base columns.
const db::Table<MinerSpaceDistribute>& MinerSpaceDistribute::table() {
    using R = MinerSpaceDistribute;
    // The order-space allocation reads an order's shares and sums each miner's locked space; the index
    // on the sum's columns covers it. The bill views count a bill's miners.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("miner_id", "miner_id", &R::miner_id),
                               C<R>("order_id", "order_id", &R::order_id).keyed_text(),
                               C<R>("bill_id", "bill_id", &R::bill_id).keyed_text(),
                               C<R>("space", "space", &R::space).keyed_text(),
                               C<R>("lock", "lock", &R::lock),
                           }),
        {{"order_id"}, {"miner_id", "lock", "deleted_at", "space"}, {"bill_id"}});
    return t;
}

// All four totals are doubles, which hold whole numbers exactly only up to 9007199254740992 (2 to
// the power 53); beyond that, neighbouring integers can collapse into one value, so don't compare
// large totals for exact equality.
const db::Table<MPAsset>& MPAsset::table() {
    using R = MPAsset;
    // mp_asset_id is an ordinary text column beside the base id, so the two are separate values
    // and one can't stand in for the other in a lookup.
    static const auto t = db::based_table<R>(table_name(), {
                                                               C<R>("mp_asset_id", "mp_asset_id", &R::mp_asset_id),
                                                               C<R>("account", "account", &R::account),
                                                               C<R>("total_size", "total_size", &R::total_size),
                                                               C<R>("total_rsi", "total_rsi", &R::total_rsi),
                                                               C<R>("total_quv", "total_quv", &R::total_quv),
                                                               C<R>("owner_quv", "owner_quv", &R::owner_quv),
                                                               C<R>("auth_key", "auth_key", &R::auth_key),
                                                           });
    return t;
}

// Every column here is text, version included, so ordering by it compares characters: "10" sorts
// before "9".
const db::Table<MPDetail>& MPDetail::table() {
    using R = MPDetail;
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("version", "version", &R::version),
                                                 C<R>("eigenvalues", "eigenvalues", &R::eigenvalues),
                                                 C<R>("miner_pool_id", "miner_pool_id", &R::miner_pool_id),
                                                 C<R>("chain_status", "chain_status", &R::chain_status),
                                                 C<R>("ipaddress", "ipaddress", &R::ipaddress),
                                                 C<R>("p2p", "p2p", &R::p2p),
                                             });
    return t;
}

// Block numbers, limits and weights are signed 64-bit, so a value above 9223372036854775807
// doesn't fit. Both block times are plain text rather than db::Timestamp, so they carry no time
// zone or date arithmetic of their own.
const db::Table<ChainInfo>& ChainInfo::table() {
    using R = ChainInfo;
    static const auto t = db::based_table<R>(
        table_name(),
        {
            C<R>("server_version", "server_version", &R::server_version),
            C<R>("chain_id", "chain_id", &R::chain_id),
            C<R>("head_block_num", "head_block_num", &R::head_block_num),
            C<R>("last_irreversible_block_num", "last_irreversible_block_num", &R::last_irreversible_block_num),
            C<R>("last_irreversible_block_id", "last_irreversible_block_id", &R::last_irreversible_block_id),
            C<R>("head_block_id", "head_block_id", &R::head_block_id),
            C<R>("head_block_time", "head_block_time", &R::head_block_time),
            C<R>("head_block_producer", "head_block_producer", &R::head_block_producer),
            C<R>("virtual_block_cpu_limit", "virtual_block_cpu_limit", &R::virtual_block_cpu_limit),
            C<R>("virtual_block_net_limit", "virtual_block_net_limit", &R::virtual_block_net_limit),
            C<R>("block_cpu_limit", "block_cpu_limit", &R::block_cpu_limit),
            C<R>("block_net_limit", "block_net_limit", &R::block_net_limit),
            C<R>("server_version_string", "server_version_string", &R::server_version_string),
            C<R>("fork_db_head_block_num", "fork_db_head_block_num", &R::fork_db_head_block_num),
            C<R>("fork_db_head_block_id", "fork_db_head_block_id", &R::fork_db_head_block_id),
            C<R>("server_full_version_string", "server_full_version_string", &R::server_full_version_string),
            C<R>("total_cpu_weight", "total_cpu_weight", &R::total_cpu_weight),
            C<R>("total_net_weight", "total_net_weight", &R::total_net_weight),
            C<R>("earliest_available_block_num", "earliest_available_block_num", &R::earliest_available_block_num),
            C<R>("last_irreversible_block_time", "last_irreversible_block_time", &R::last_irreversible_block_time),
        });
    return t;
}

}  // namespace jox::models

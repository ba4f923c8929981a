/*
 * Describes how rows map to database tables: each table() pairs column names with member pointers
 * and, where lookups need them, adds index lists. Every description is a function-local static,
 * built on the first call under the language's once-only guard and returned by const reference, so
 * callers share one object. based_table brings common columns beyond those listed, which is why
 * indexes can name created_at and deleted_at; Balance and FindOrder are built directly and list
 * all they have. A renamed field fails to compile here, but a mistyped column name does not.
 */
#include "models/chain_tables.hpp"

namespace jox::models {

// Column is typed by the row alone, so columns over fields of different types fit into one list.
template <class Row>
using C = db::Column<Row>;

// Stake rows have tr_type on top of the four columns that mint and burn rows list. No index is
// declared here, so a search by transaction_id gets no help from this description.
const db::Table<StakeEntity>& StakeEntity::table() {
    using R = StakeEntity;
    // In each entry the first text is the column name and the second is a separate name for the
    // same field. They agree here but not in every table: OrderEntity has all_token beside
    // allToken. A rename therefore has to look at both texts as well as at the member pointer.
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("asset", "asset", &R::asset),
                                                 C<R>("symbol", "symbol", &R::symbol),
                                                 C<R>("precision", "precision", &R::precision),
                                                 C<R>("transaction_id", "transaction_id", &R::transaction_id),
                                                 C<R>("tr_type", "tr_type", &R::tr_type),
                                             });
    // The reference stays valid until the program's statics are destroyed, so callers may keep it
    // and need not copy the table.
    return t;
}

// Lists the same four columns as BurnEntity, but over its own members: a pointer to a MintEntity
// field does not fit a BurnEntity column, so the lists cannot simply be shared. A column meant for
// both has to be added in both places.
const db::Table<MintEntity>& MintEntity::table() {
    using R = MintEntity;
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("asset", "asset", &R::asset),
                                                 C<R>("symbol", "symbol", &R::symbol),
                                                 C<R>("precision", "precision", &R::precision),
                                                 C<R>("transaction_id", "transaction_id", &R::transaction_id),
                                             });
    return t;
}

// Kept in step with MintEntity by hand; nothing in the code checks that the two lists agree.
const db::Table<BurnEntity>& BurnEntity::table() {
    using R = BurnEntity;
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("asset", "asset", &R::asset),
                                                 C<R>("symbol", "symbol", &R::symbol),
                                                 C<R>("precision", "precision", &R::precision),
                                                 C<R>("transaction_id", "transaction_id", &R::transaction_id),
                                             });
    return t;
}

// unmatched_amount, matched_amount and bill_dividend are keyed although the index list below does
// not name them, because their index is made elsewhere; dropping keyed_text as seemingly unused
// would take away what that index relies on. bill_id is held as text, and the incentive pass
// parses it into a number, taking 0 when that fails. expire_on_week is a column apart from
// expire_on and is not covered by the expire_on index.
const db::Table<BillEntity>& BillEntity::table() {
    using R = BillEntity;
    // The bill loop finds each bill by its chain id; the dashboard reads the bill nearest to expiry, and
    // sums the amounts over an index of its own (models/setup.cpp), so they are keyed texts.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("asset", "asset", &R::asset),
                               C<R>("price", "price", &R::price),
                               C<R>("symbol", "symbol", &R::symbol),
                               C<R>("precision", "precision", &R::precision),
                               C<R>("expire_on", "expire_on", &R::expire_on).keyed_text(),
                               C<R>("expire_on_week", "expire_on_week", &R::expire_on_week),
                               C<R>("deposit_ratio", "deposit_ratio", &R::deposit_ratio),
                               C<R>("owner", "owner", &R::owner),
                               C<R>("transaction_id", "transaction_id", &R::transaction_id),
                               C<R>("bill_id", "bill_id", &R::bill_id).keyed_text(),
                               C<R>("bill_state", "bill_state", &R::bill_state),
                               C<R>("state", "state", &R::state),
                               C<R>("current_price", "current_price", &R::current_price),
                               C<R>("unmatched_amount", "unmatched_amount", &R::unmatched_amount).keyed_text(),
                               C<R>("matched_amount", "matched_amount", &R::matched_amount).keyed_text(),
                               C<R>("benchmark_stake_rate", "benchmark_stake_rate", &R::benchmark_stake_rate),
                               C<R>("order_created_at", "order_created_at", &R::order_created_at),
                               C<R>("un_bill_transaction_id", "un_bill_transaction_id", &R::un_bill_transaction_id),
                               C<R>("order_count", "order_count", &R::order_count),
                               C<R>("bill_dividend", "bill_dividend", &R::bill_dividend).keyed_text(),
                               C<R>("file_count", "file_count", &R::file_count),
                               C<R>("file_total", "file_total", &R::file_total),
                           }),
        {{"bill_id"}, {"expire_on"}});
    // Two separate single-column indexes are declared: one finds a bill by bill_id, the other
    // gives the bills in order of expire_on. Joined into one index on both, bill_id first, they
    // would no longer serve a search by expiry alone.
    return t;
}

// Gives the SQL text to order bills by bill_id. Where the database can index an expression, it is
// the column with a binary collation; elsewhere it is a key column that stands in for that
// expression. A database uses an expression index only when the query spells the same expression,
// so this text and the index definition have to change together. Under the binary collation ids
// compare as text, byte by byte: "10" comes before "9".
std::string bill_id_order_key(const db::Dialect& d) {
    // Both names go through quote(), so the result is ready to paste into a statement and must not
    // be quoted again. The collation is appended directly, so any space it needs before it has to
    // come from binary_collation() itself.
    return d.indexes_expressions() ? d.quote("bill_id") + d.binary_collation() : d.quote(kBillIdKeyColumn);
}

// bill_id is a plain column here, neither keyed nor indexed, unlike the bill_id of BillEntity and
// FindSellingOrder. A frequent search of these rows by bill would need both keyed_text and an
// index.
const db::Table<OrderEntity>& OrderEntity::table() {
    using R = OrderEntity;
    // all_token is the one entry in this list whose two names differ: the column is all_token, the
    // second name allToken. Making them alike would change one of the two outward names.
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("pst", "pst", &R::pst),
                                                 C<R>("owner", "owner", &R::owner),
                                                 C<R>("transaction_id", "transaction_id", &R::transaction_id),
                                                 C<R>("bill_id", "bill_id", &R::bill_id),
                                                 C<R>("all_token", "allToken", &R::all_token),
                                             });
    return t;
}

// Each side of the trade is a pair, a quantity and its symbol, and a quantity means nothing
// without the symbol beside it; select both when reading one. bill_id and order_id are not indexed
// here, while FindSellingOrder indexes both of its columns with these names.
const db::Table<FindQuvOrder>& FindQuvOrder::table() {
    using R = FindQuvOrder;
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("owner", "owner", &R::owner),
                                                 C<R>("oppo", "oppo", &R::oppo),
                                                 C<R>("sell_quantity", "sell_quantity", &R::sell_quantity),
                                                 C<R>("sell_symbol", "sell_symbol", &R::sell_symbol),
                                                 C<R>("buy_quantity", "buy_quantity", &R::buy_quantity),
                                                 C<R>("buy_symbol", "buy_symbol", &R::buy_symbol),
                                                 C<R>("bill_id", "bill_id", &R::bill_id),
                                                 C<R>("order_id", "order_id", &R::order_id),
                                             });
    return t;
}

// No index is declared for these rows, so a search by miner is not backed by this list.
// benchmark_stake_rate also exists in BillEntity; the two are separate columns, and writing one
// leaves the other as it was.
const db::Table<StakeMarkerEntity>& StakeMarkerEntity::table() {
    using R = StakeMarkerEntity;
    static const auto t = db::based_table<R>(
        table_name(), {
                          C<R>("eigenvalues", "eigenvalues", &R::eigenvalues),
                          C<R>("miner", "miner", &R::miner),
                          C<R>("current_rate", "current_rate", &R::current_rate),
                          C<R>("miner_rate", "miner_rate", &R::miner_rate),
                          C<R>("total_weight", "total_weight", &R::total_weight),
                          C<R>("benchmark_stake_rate", "benchmark_stake_rate", &R::benchmark_stake_rate),
                          C<R>("transaction_id", "transaction_id", &R::transaction_id),
                      });
    return t;
}

// The order of columns within an index matters. {state, deleted_at, order_id} serves a filter on
// state, or on state and deleted_at, but not one on order_id alone, hence the separate {order_id}.
// {order_created_at, state, deleted_at} starts with the time, so a range such as the last seven
// days is cut out first and the other two are checked inside the index. order_id and bill_id are
// keyed texts because they are indexed.
const db::Table<FindSellingOrder>& FindSellingOrder::table() {
    using R = FindSellingOrder;
    // The selling-order loop finds orders by id and counts them per bill; the dashboard counts them per
    // state and over the last week.
    static const auto t = db::with_indexes(
        db::based_table<R>(
            table_name(),
            {
                C<R>("epoch", "epoch", &R::epoch),
                C<R>("user_pledge_amount", "user_pledge_amount", &R::user_pledge_amount),
                C<R>("miner_lock_pst_amount", "miner_lock_pst_amount", &R::miner_lock_pst_amount),
                C<R>("miner_lock_quv_amount", "miner_lock_quv_amount", &R::miner_lock_quv_amount),
                C<R>("price_amount", "price_amount", &R::price_amount),
                C<R>("settlement_pledge_amount", "settlement_pledge_amount", &R::settlement_pledge_amount),
                C<R>("lock_pledge_amount", "lock_pledge_amount", &R::lock_pledge_amount),
                C<R>("state", "state", &R::state),
                C<R>("deliver_start_date", "deliver_start_date", &R::deliver_start_date),
                C<R>("latest_settlement_date", "latest_settlement_date", &R::latest_settlement_date),
                C<R>("miner_lock_rsi_amount", "miner_lock_rsi_amount", &R::miner_lock_rsi_amount),
                C<R>("miner_rsi_amount", "miner_rsi_amount", &R::miner_rsi_amount),
                C<R>("user_rsi_amount", "user_rsi_amount", &R::user_rsi_amount),
                C<R>("deposit_amount", "deposit_amount", &R::deposit_amount),
                C<R>("deposit_valid", "deposit_valid", &R::deposit_valid),
                C<R>("order_id", "order_id", &R::order_id).keyed_text(),
                C<R>("cancel_date", "cancel_date", &R::cancel_date),
                C<R>("user_id", "user_id", &R::user_id),
                C<R>("bill_id", "bill_id", &R::bill_id).keyed_text(),
                C<R>("miner_id", "miner_id", &R::miner_id),
                C<R>("order_created_at", "order_created_at", &R::order_created_at),
                C<R>("zov_id", "zov_id", &R::zov_id),
                C<R>("file_count", "file_count", &R::file_count),
                C<R>("file_total", "file_total", &R::file_total),
            }),
        {{"order_id"}, {"bill_id"}, {"state", "deleted_at", "order_id"}, {"order_created_at", "state", "deleted_at"}});
    // deleted_at is named in two of the indexes but not in the column list; it comes with
    // based_table, so building this table without that call would leave those indexes naming a
    // column the table lacks.
    return t;
}

// order_id is indexed without keyed_text, unlike the order_id of FindSellingOrder, so the two
// declarations are not interchangeable. The index covers order_id alone; a filter on state or
// version is applied to the rows it finds.
const db::Table<MerkleEntity>& MerkleEntity::table() {
    using R = MerkleEntity;
    // The challenge loop reads an order's merkle rows.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("sender", "sender", &R::sender),
                               C<R>("order_id", "order_id", &R::order_id),
                               C<R>("merkle_root", "merkle_root", &R::merkle_root),
                               C<R>("data_block_count", "data_block_count", &R::data_block_count),
                               C<R>("transaction_id", "transaction_id", &R::transaction_id),
                               C<R>("state", "state", &R::state),
                               C<R>("fault", "fault", &R::fault),
                               C<R>("version", "version", &R::version),
                           }),
        {{"order_id"}});
    return t;
}

// The index on order_id and challenge_date finds one challenge of an order, and because order_id
// comes first it also serves a search for all challenges of an order. A search by challenge_date
// alone gets no use from it. challenge_date is a keyed text for the sake of this index; the pre_
// columns sit beside merkle_root and data_block_count as columns of their own, so an update of one
// pair does not touch the other.
const db::Table<ChallengeEntity>& ChallengeEntity::table() {
    using R = ChallengeEntity;
    // Challenges are mirrored by order and date.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("order_id", "order_id", &R::order_id),
                               C<R>("pre_merkle_root", "pre_merkle_root", &R::pre_merkle_root),
                               C<R>("pre_data_block_count", "pre_data_block_count", &R::pre_data_block_count),
                               C<R>("merkle_root", "merkle_root", &R::merkle_root),
                               C<R>("data_block_count", "data_block_count", &R::data_block_count),
                               C<R>("merkle_submitter", "merkle_submitter", &R::merkle_submitter),
                               C<R>("data_id", "data_id", &R::data_id),
                               C<R>("hash_data", "hash_data", &R::hash_data),
                               C<R>("challenge_times", "challenge_times", &R::challenge_times),
                               C<R>("nonce", "nonce", &R::nonce),
                               C<R>("state", "state", &R::state),
                               C<R>("user_lock", "user_lock", &R::user_lock),
                               C<R>("miner_pay", "miner_pay", &R::miner_pay),
                               C<R>("challenge_date", "challenge_date", &R::challenge_date).keyed_text(),
                               C<R>("challenger", "challenger", &R::challenger),
                           }),
        {{"order_id", "challenge_date"}});
    return t;
}

// Four indexes back four kinds of reading, and each is also updated on every insert, so one more
// has a cost. The one on created_at lets the newest rows be read from its end without sorting the
// table. In {state, deleted_at} the state comes first, so a count per state can skip deleted rows
// within the index. state and bill_id are keyed because they are indexed; challenge_date is not
// keyed here, though it is in ChallengeEntity.
const db::Table<ChallengeRespEntity>& ChallengeRespEntity::table() {
    using R = ChallengeRespEntity;
    // Answers are read per order and counted per bill; the dashboard counts them per state and reads the
    // newest.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("order_id", "order_id", &R::order_id),
                               C<R>("sender", "sender", &R::sender),
                               C<R>("transaction_id", "transaction_id", &R::transaction_id),
                               C<R>("reply_hash", "reply_hash", &R::reply_hash),
                               C<R>("state", "state", &R::state).keyed_text(),
                               C<R>("fault", "fault", &R::fault),
                               C<R>("bill_id", "bill_id", &R::bill_id).keyed_text(),
                               C<R>("f_order_id", "f_order_id", &R::f_order_id),
                               C<R>("cid", "cid", &R::cid),
                               C<R>("nonce", "nonce", &R::nonce),
                               C<R>("idx", "idx", &R::idx),
                               C<R>("hash_data", "hash_data", &R::hash_data),
                               C<R>("challenge_date", "challenge_date", &R::challenge_date),
                               C<R>("challenger", "challenger", &R::challenger),
                               C<R>("data_id", "data_id", &R::data_id),
                               C<R>("pre_merkle_root", "pre_merkle_root", &R::pre_merkle_root),
                               C<R>("merkle_root", "merkle_root", &R::merkle_root),
                               C<R>("nonce_user", "nonce_user", &R::nonce_user),
                               C<R>("version", "version", &R::version),
                           }),
        {{"order_id"}, {"bill_id"}, {"created_at"}, {"state", "deleted_at"}});
    return t;
}

// Shares most of its columns with ChallengeRespEntity, but adds data and has no bill_id, nonce or
// idx, so code written for one row type cannot be pointed at the other unchanged. state is not
// keyed here since no index names it; an index by state, like the one on the answers, would call
// for keyed_text first.
const db::Table<ArbitrationEntity>& ArbitrationEntity::table() {
    using R = ArbitrationEntity;
    // Arbitrations are read per order.
    static const auto t = db::with_indexes(
        db::based_table<R>(table_name(),
                           {
                               C<R>("order_id", "order_id", &R::order_id),
                               C<R>("sender", "sender", &R::sender),
                               C<R>("transaction_id", "transaction_id", &R::transaction_id),
                               C<R>("reply_hash", "reply_hash", &R::reply_hash),
                               C<R>("data", "data", &R::data),
                               C<R>("state", "state", &R::state),
                               C<R>("fault", "fault", &R::fault),
                               C<R>("f_order_id", "f_order_id", &R::f_order_id),
                               C<R>("cid", "cid", &R::cid),
                               C<R>("data_id", "data_id", &R::data_id),
                               C<R>("hash_data", "hash_data", &R::hash_data),
                               C<R>("challenge_date", "challenge_date", &R::challenge_date),
                               C<R>("challenger", "challenger", &R::challenger),
                               C<R>("pre_merkle_root", "pre_merkle_root", &R::pre_merkle_root),
                               C<R>("merkle_root", "merkle_root", &R::merkle_root),
                               C<R>("nonce_user", "nonce_user", &R::nonce_user),
                               C<R>("version", "version", &R::version),
                           }),
        {{"order_id"}});
    return t;
}

// Several rows may carry the same arbitration_id as far as this description goes. It declares no
// index on that column, so reading the rows of one arbitration is not backed by an index from
// here.
const db::Table<ArbitrationCutMerkleEntity>& ArbitrationCutMerkleEntity::table() {
    using R = ArbitrationCutMerkleEntity;
    static const auto t = db::based_table<R>(table_name(),
                                             {
                                                 C<R>("cut_merkle", "cut_merkle", &R::cut_merkle),
                                                 C<R>("arbitration_id", "arbitration_id", &R::arbitration_id),
                                             });
    return t;
}

// Has no id, time or deletion column, so queries that filter on deleted_at or order by id do not
// fit this row type.
const db::Table<Balance>& Balance::table() {
    using R = Balance;
    // Built directly instead of through based_table, so the two columns listed are the whole
    // table. The empty lists at the end leave the remaining parts of the description without
    // entries.
    static const db::Table<R> t{
        table_name(),
        false,
        {C<R>("quantity", "quantity", &R::quantity), C<R>("contract", "contract", &R::contract)},
        {},
        {}};
    return t;
}

// Repeats many columns of FindSellingOrder, but the two are separate row types with separate
// lists: bill_id, user_id, miner_id, order_created_at, zov_id and the file counts are not here,
// while memo is. A column added to one does not appear in the other.
const db::Table<FindOrder>& FindOrder::table() {
    using R = FindOrder;
    // Without based_table, the id and the three time columns have to be written out by hand. That
    // also lets created_at and updated_at carry the second names createdAt and updatedAt, where
    // the other columns with a second name repeat the column name. No index list is given, and
    // order_id is not keyed.
    static const db::Table<R> t{
        table_name(),
        false,
        {
            C<R>("id", "id", &R::id),
            C<R>("created_at", "createdAt", &R::created_at),
            C<R>("updated_at", "updatedAt", &R::updated_at),
            C<R>("deleted_at", "", &R::deleted_at),
            C<R>("memo", "memo", &R::memo),
            C<R>("cancel_date", "cancel_date", &R::cancel_date),
            C<R>("deliver_start_date", "deliver_start_date", &R::deliver_start_date),
            C<R>("deposit_amount", "deposit_amount", &R::deposit_amount),
            C<R>("deposit_valid", "deposit_valid", &R::deposit_valid),
            C<R>("epoch", "epoch", &R::epoch),
            C<R>("order_id", "order_id", &R::order_id),
            C<R>("latest_settlement_date", "latest_settlement_date", &R::latest_settlement_date),
            C<R>("lock_pledge_amount", "lock_pledge_amount", &R::lock_pledge_amount),
            C<R>("miner_lock_quv_amount", "miner_lock_quv_amount", &R::miner_lock_quv_amount),
            C<R>("miner_lock_pst_amount", "miner_lock_pst_amount", &R::miner_lock_pst_amount),
            C<R>("miner_lock_rsi_amount", "miner_lock_rsi_amount", &R::miner_lock_rsi_amount),
            C<R>("miner_rsi_amount", "miner_rsi_amount", &R::miner_rsi_amount),
            C<R>("price_amount", "price_amount", &R::price_amount),
            C<R>("settlement_pledge_amount", "settlement_pledge_amount", &R::settlement_pledge_amount),
            C<R>("state", "state", &R::state),
            C<R>("user_pledge_amount", "user_pledge_amount", &R::user_pledge_amount),
            C<R>("user_rsi_amount", "user_rsi_amount", &R::user_rsi_amount),
        },
        {},
        {}};
    return t;
}

}  // namespace jox::models

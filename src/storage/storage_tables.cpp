#include "storage/storage_tables.hpp"

#include <soci/soci.h>

#include <exception>

namespace jox::storage {

namespace {

// Runs `body` and turns a database exception into an error value naming the step.
template <class T, class Body>
Result<T> guarded(const char* step, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return make_error(std::string(step) + ": " + e.what());
    }
}

std::string text_of(const soci::row& r, std::size_t i) {
    return r.get_indicator(i) == soci::i_null ? std::string() : r.get<std::string>(i);
}

// Integer columns come back as int, long long or text depending on engine and column type.
int64_t int_of(const soci::row& r, std::size_t i) {
    if (r.get_indicator(i) == soci::i_null) return 0;
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_integer: return r.get<int>(i);
        case soci::dt_long_long: return r.get<long long>(i);
        case soci::dt_unsigned_long_long: return static_cast<int64_t>(r.get<unsigned long long>(i));
        case soci::dt_double: return static_cast<int64_t>(r.get<double>(i));
        case soci::dt_string: {
            try {
                return std::stoll(r.get<std::string>(i));
            } catch (const std::exception&) {
                return 0;
            }
        }
        default: return 0;
    }
}

bool bool_of(const soci::row& r, std::size_t i) {
    if (r.get_indicator(i) == soci::i_null) return false;
    if (r.get_properties(i).get_data_type() == soci::dt_string) {
        const std::string t = r.get<std::string>(i);
        return t == "t" || t == "true" || t == "1" || t == "TRUE";
    }
    return int_of(r, i) != 0;
}

const char* kMinerColumns =
    "id, ipaddress, space, token, status, access_key, secret_key, weight, miner_type, bucket, port, address, "
    "is_pin, pin_size, expire_on_week, stake_asset, peer_id, rpc, token_key, pellam_id";

MinerRow miner_of(const soci::row& r) {
    MinerRow m;
    m.id = int_of(r, 0);
    m.ipaddress = text_of(r, 1);
    m.space = text_of(r, 2);
    m.token = text_of(r, 3);
    m.status = text_of(r, 4);
    m.access_key = text_of(r, 5);
    m.secret_key = text_of(r, 6);
    m.weight = int_of(r, 7);
    m.miner_type = text_of(r, 8);
    m.bucket = text_of(r, 9);
    m.port = int_of(r, 10);
    m.address = text_of(r, 11);
    m.is_pin = bool_of(r, 12);
    m.pin_size = text_of(r, 13);
    m.expire_on_week = int_of(r, 14);
    m.stake_asset = text_of(r, 15);
    m.peer_id = text_of(r, 16);
    m.rpc = text_of(r, 17);
    m.token_key = text_of(r, 18);
    m.pellam_id = text_of(r, 19);
    return m;
}

// The `space` text as the number it starts with (0 when it starts with none), the same on every engine:
// SQLite's integer cast reads it so, the others are made to. Shares are always written as whole numbers;
// this only fixes how a hand-edited text counts, without a per-row pattern match on the hot path.
std::string whole_space_expr(Engine engine) {
    switch (engine) {
        case Engine::kPostgres:
            return "COALESCE(CAST(substring(space from '^ *-?[0-9]{1,18}') AS BIGINT), 0)";
        case Engine::kMysql:
            return "CAST(space AS SIGNED)";
        case Engine::kSqlite:
            break;
    }
    return "CAST(space AS INTEGER)";
}

}  // namespace

Result<std::vector<LockedShare>> read_locked_shares(soci::session& sql, const std::string& order_key) {
    return guarded<std::vector<LockedShare>>("read locked shares", [&] {
        const Engine e = engine_of(sql);
        int locked = 1;
        soci::rowset<soci::row> rows = (sql.prepare << "SELECT id, miner_id, bill_id, space FROM miner_space_dis "
                                                       "WHERE order_id = :o AND " + quote_ident(e, "lock") +
                                                           " = :l AND deleted_at IS NULL ORDER BY id",
                                        soci::use(order_key), soci::use(locked));
        std::vector<LockedShare> out;
        for (const auto& r : rows) out.push_back({int_of(r, 0), int_of(r, 1), text_of(r, 2), text_of(r, 3)});
        return out;
    });
}

Result<std::optional<SellingOrderRow>> read_selling_order(soci::session& sql, const std::string& order_key) {
    return guarded<std::optional<SellingOrderRow>>("read selling order", [&] {
        soci::rowset<soci::row> rows =
            (sql.prepare << "SELECT bill_id, user_id, miner_lock_pst_amount FROM quv_selling_orders "
                            "WHERE order_id = :o AND deleted_at IS NULL ORDER BY id LIMIT 1",
             soci::use(order_key));
        std::optional<SellingOrderRow> out;
        for (const auto& r : rows) out = SellingOrderRow{text_of(r, 0), text_of(r, 1), text_of(r, 2)};
        return out;
    });
}

Result<std::optional<std::string>> read_bill_memo(soci::session& sql, const std::string& bill_id) {
    return guarded<std::optional<std::string>>("read bill", [&] {
        soci::rowset<soci::row> rows = (sql.prepare << "SELECT memo FROM quv_bill WHERE bill_id = :b AND "
                                                       "deleted_at IS NULL ORDER BY id LIMIT 1",
                                        soci::use(bill_id));
        std::optional<std::string> out;
        for (const auto& r : rows) out = text_of(r, 0);
        return out;
    });
}

Result<std::vector<MinerRow>> read_active_miners(soci::session& sql) {
    return guarded<std::vector<MinerRow>>("read active miners", [&] {
        std::string active = "active";
        int not_deleted = 0;
        soci::rowset<soci::row> rows = (sql.prepare << std::string("SELECT ") + kMinerColumns +
                                                           " FROM miner_config WHERE status = :s AND is_delete = :d "
                                                           "AND deleted_at IS NULL ORDER BY id",
                                        soci::use(active), soci::use(not_deleted));
        std::vector<MinerRow> out;
        for (const auto& r : rows) out.push_back(miner_of(r));
        return out;
    });
}

Result<std::map<int64_t, int64_t>> read_locked_totals(soci::session& sql) {
    return guarded<std::map<int64_t, int64_t>>("read locked totals", [&] {
        const Engine e = engine_of(sql);
        const std::string sum = e == Engine::kSqlite ? "SUM(" + whole_space_expr(e) + ")"
                                : e == Engine::kMysql ? "CAST(SUM(" + whole_space_expr(e) + ") AS SIGNED)"
                                                      : "CAST(SUM(" + whole_space_expr(e) + ") AS BIGINT)";
        int locked = 1;
        soci::rowset<soci::row> rows =
            (sql.prepare << "SELECT miner_id, " + sum + " AS total FROM miner_space_dis WHERE " +
                                quote_ident(e, "lock") + " = :l AND deleted_at IS NULL GROUP BY miner_id",
             soci::use(locked));
        std::map<int64_t, int64_t> out;
        for (const auto& r : rows) out[int_of(r, 0)] = int_of(r, 1);
        return out;
    });
}

Result<std::map<int64_t, MinerRow>> read_order_miners(soci::session& sql, const std::string& order_key) {
    return guarded<std::map<int64_t, MinerRow>>("read order miners", [&] {
        const Engine e = engine_of(sql);
        int locked = 1;
        soci::rowset<soci::row> rows =
            (sql.prepare << std::string("SELECT ") + kMinerColumns +
                                " FROM miner_config WHERE deleted_at IS NULL AND id IN (SELECT miner_id FROM "
                                "miner_space_dis WHERE order_id = :o AND " + quote_ident(e, "lock") +
                                " = :l AND deleted_at IS NULL)",
             soci::use(order_key), soci::use(locked));
        std::map<int64_t, MinerRow> out;
        for (const auto& r : rows) {
            MinerRow m = miner_of(r);
            out.emplace(m.id, std::move(m));
        }
        return out;
    });
}

Status insert_locked_share(soci::session& sql, int64_t miner_id, const std::string& order_key,
                           const std::string& bill_id, int64_t space) {
    auto r = guarded<bool>("write locked share", [&] {
        const Engine e = engine_of(sql);
        const std::string now = sql_now();
        const std::string space_text = std::to_string(space);
        const std::string memo;
        long long miner = miner_id;
        int locked = 1;
        sql << "INSERT INTO miner_space_dis (created_at, updated_at, memo, miner_id, order_id, bill_id, space, " +
                   quote_ident(e, "lock") + ") VALUES (:c, :u, :m, :mi, :o, :b, :s, :l)",
            soci::use(now), soci::use(now), soci::use(memo), soci::use(miner), soci::use(order_key),
            soci::use(bill_id), soci::use(space_text), soci::use(locked);
        return true;
    });
    if (!r) return r.error();
    return {};
}

Result<MerkleRow> insert_merkle_row(soci::session& sql, MerkleRow row) {
    return guarded<MerkleRow>("store merkle row", [&] {
        const Engine e = engine_of(sql);
        row.created_at = row.updated_at = sql_now();
        long long order_id = row.order_id, blocks = row.data_block_count, version = row.version;
        const std::string insert =
            "INSERT INTO quv_merkle (created_at, updated_at, memo, sender, order_id, merkle_root, data_block_count, "
            "transaction_id, state, fault, version) VALUES (:c, :u, :m, :s, :o, :r, :d, :t, :st, :f, :v)";
        if (e == Engine::kPostgres) {
            long long id = 0;
            sql << insert + " RETURNING id", soci::use(row.created_at), soci::use(row.updated_at),
                soci::use(row.memo), soci::use(row.sender), soci::use(order_id), soci::use(row.merkle_root),
                soci::use(blocks), soci::use(row.transaction_id), soci::use(row.state), soci::use(row.fault),
                soci::use(version), soci::into(id);
            row.id = id;
        } else {
            sql << insert, soci::use(row.created_at), soci::use(row.updated_at), soci::use(row.memo),
                soci::use(row.sender), soci::use(order_id), soci::use(row.merkle_root), soci::use(blocks),
                soci::use(row.transaction_id), soci::use(row.state), soci::use(row.fault), soci::use(version);
            long long id = 0;
            if (!sql.get_last_insert_id("quv_merkle", id)) throw std::runtime_error("no id for the new row");
            row.id = id;
        }
        return row;
    });
}

}  // namespace jox::storage

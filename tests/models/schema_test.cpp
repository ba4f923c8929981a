// The tables of the pool and of the chain mirror: migration on every engine, columns, JSON forms.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/json.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "frame/log_writer.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"

namespace jox::testing {
namespace {

using namespace jox::models;
using db::Query;

// A failed lookup comes back as a single entry with the error text. One entry matches no count
// used in these tests, the smallest being two, so the comparison fails.
std::vector<std::string> column_names(db::Executor& ex, std::string_view table) {
    std::vector<std::string> out;
    auto columns = db::existing_columns(ex, table);
    if (!columns) return {"error: " + columns.message()};
    for (auto& [name, type] : *columns) out.push_back(name);
    return out;
}

using Schema = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
// Takes names and types from the engine itself, in step order, so comparing two dumps also shows a
// changed type or a changed column order. A table named by two steps appears twice.
Schema dump(db::Executor& ex) {
    Schema out;
    for (const auto& step : pool_and_chain_steps())
        out.emplace_back(step.table, db::existing_columns(ex, step.table).value());
    return out;
}

class SchemaTest : public EngineTest {};

TEST_P(SchemaTest, MigrationCreatesEveryTableAndSecondRunChangesNothing) {
    auto steps = pool_and_chain_steps();
    // Stops the test before steps[6] and steps[10] are read from a shorter list. These two steps
    // name the same table, so one run migrates quv_order twice and the second time must cope with
    // a table that exists.
    ASSERT_EQ(steps.size(), 21u);
    EXPECT_EQ(steps[6].table, "quv_order");
    EXPECT_EQ(steps[10].table, "quv_order");
    ASSERT_TRUE(db::migrate_all(db(), steps).ok());
    // Taken before the second run, as the state that run must leave untouched.
    Schema first = dump(db());
    // MariaDB, which indexes no expression, keeps the bills' ordering key as a column of its own.
    const size_t bill_columns = GetParam() == db::Engine::mysql ? 28 : 27;
    struct Expect {
        const char* table;
        size_t columns;
    } expected[] = {
        {"account", 9},
        {"miner_config", 27},
        {"miner_space_dis", 10},
        {"miner_pool_asset", 12},
        {"miner_pool_detail", 11},
        {"chain_info", 25},
        {"quv_stake", 10},
        {"quv_mint", 9},
        {"quv_burn", 9},
        {"quv_bill", bill_columns},
        {"quv_order", 10},
        {"find_quv_order", 13},
        {"quv_stake_marker", 12},
        {"quv_selling_orders", 29},
        {"quv_merkle", 13},
        {"quv_order_challenge", 20},
        {"quv_order_challenge_resp", 24},
        {"quv_order_arbitration", 22},
        {"quv_order_arbitration_cutMerkle", 7},
        {"quv_balance", 2},
    };
    for (const auto& e : expected) EXPECT_EQ(column_names(db(), e.table).size(), e.columns) << e.table;
    // The list is compared whole: this table has no id column, so its rows carry no key that would
    // keep them apart.
    EXPECT_EQ(column_names(db(), "quv_balance"), (std::vector<std::string>{"quantity", "contract"}));

    // The same steps again over finished tables must succeed and leave names, types and order as
    // they were.
    ASSERT_TRUE(db::migrate_all(db(), steps).ok());
    EXPECT_EQ(dump(db()), first);
}

TEST_P(SchemaTest, MigrationOverAnOlderSchemaAddsColumnsAndKeepsRows) {
    // Quoting and types come from the dialect, so the same hand-made old table can be built on
    // each engine.
    const auto& d = db().dialect();
    ASSERT_TRUE(db().exec("CREATE TABLE " + d.quote("account") + " (" + d.primary_key_definition() + ", " +
                          d.quote("username") + " " + d.column_type(db::Kind::text, false) + ", " +
                          d.quote("deleted_at") + " " + d.column_type(db::Kind::timestamp, false) + ")")
                    .ok());
    ASSERT_TRUE(db().exec("INSERT INTO " + d.quote("account") + " (" + d.quote("username") + ") VALUES (?)",
                          {std::string("old admin")})
                    .ok());
    ASSERT_TRUE(db::migrate_all(db(), pool_and_chain_steps()).ok());
    // The old table had its primary key, username and deleted_at; the migration fills it up to the
    // nine columns of a fresh one.
    EXPECT_EQ(column_names(db(), "account").size(), 9u);
    auto rows = Query<AccountEntity>(db()).find();
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().username, "old admin");
    // The added column holds NULL for the old row, which reads as an empty optional and not as
    // status 0.
    EXPECT_FALSE(rows->front().status.has_value());
}

// A column whose kind differs is changed where the engine types its columns; the row stays readable.
TEST_P(SchemaTest, MigrationChangesAColumnOfAnotherKind) {
    // Here version is a BIGINT, while the model holds it as text, so the migration meets a column
    // of another kind.
    const auto& d = db().dialect();
    ASSERT_TRUE(db().exec("CREATE TABLE " + d.quote("miner_pool_detail") + " (" + d.primary_key_definition() + ", " +
                          d.quote("deleted_at") + " " + d.column_type(db::Kind::timestamp, false) + ", " +
                          d.quote("version") + " BIGINT)")
                    .ok());
    ASSERT_TRUE(db().exec("INSERT INTO " + d.quote("miner_pool_detail") + " (" + d.quote("version") + ") VALUES (?)",
                          {int64_t{10}})
                    .ok());
    auto st = db::migrate_all(db(), pool_and_chain_steps());
    ASSERT_TRUE(st.ok()) << st.message();
    auto columns = db::existing_columns(db(), "miner_pool_detail").value();
    auto version = std::find_if(columns.begin(), columns.end(), [](auto& c) { return c.first == "version"; });
    ASSERT_NE(version, columns.end());
    // SQLite does not bind a column to its declared type and has no statement to change it, so the
    // declared type is checked only on the other engines.
    if (GetParam() != db::Engine::sqlite) {
        EXPECT_EQ(version->second.find("int"), std::string::npos) << version->second;
    }
    // The row was stored as the integer 10 and must read as the text 10 on each engine, whether or
    // not the column was changed.
    auto row = Query<MPDetail>(db()).first();
    ASSERT_TRUE(row.ok()) << row.message();
    EXPECT_EQ(row->version, "10");
    // A column that has been changed must count as matching afterwards; otherwise each further
    // migration would alter it again.
    auto again = dump(db());
    ASSERT_TRUE(db::migrate_all(db(), pool_and_chain_steps()).ok());
    EXPECT_EQ(dump(db()), again);
}

TEST_P(SchemaTest, ReservedAndMixedCaseNamesWork) {
    ASSERT_TRUE(db::migrate_all(db(), pool_and_chain_steps()).ok());
    // lock and precision are reserved words in MySQL and MariaDB, and PostgreSQL folds unquoted
    // names such as quv_order_arbitration_cutMerkle to lower case. Writing and filtering work only
    // if the names are quoted in both places.
    MinerSpaceDistribute share;
    share.miner_id = 3;
    share.order_id = "17";
    share.lock = true;
    ASSERT_TRUE(db::create(db(), share).ok());
    // The flag is a bool in the model but is filtered here with the integer 1, which has to match
    // on each engine.
    EXPECT_EQ(*Query<MinerSpaceDistribute>(db()).where_eq("lock", int64_t{1}).count(), 1);

    StakeEntity stake;
    stake.precision = 4;
    ASSERT_TRUE(db::create(db(), stake).ok());
    // create writes the generated id back into the row it was given, so the stake found can be
    // compared with the object in hand.
    EXPECT_EQ(Query<StakeEntity>(db()).where_eq("precision", 4.0).first()->id, stake.id);

    ArbitrationCutMerkleEntity cut;
    cut.cut_merkle = "abc";
    cut.arbitration_id = 9;
    ASSERT_TRUE(db::create(db(), cut).ok());
    EXPECT_EQ(Query<ArbitrationCutMerkleEntity>(db()).where_eq("arbitration_id", int64_t{9}).first()->cut_merkle,
              "abc");

    // The same values go in twice. A unique key on quantity or contract would refuse the second
    // row.
    Balance b{"1.0000 QUV", "quv.token"};
    ASSERT_TRUE(db::create(db(), b).ok());
    ASSERT_TRUE(db::create(db(), b).ok());
    EXPECT_EQ(*Query<Balance>(db()).count(), 2) << "duplicates allowed";
}

TEST_P(SchemaTest, PoolRowsBehaveAsTheHandlersExpect) {
    ASSERT_TRUE(db::migrate_all(db(), pool_and_chain_steps()).ok());
    MinerEntity miner;
    miner.status = "active";
    ASSERT_TRUE(db::create(db(), miner).ok());
    // is_delete was never set and must be stored as 0, not NULL, so that a filter on 0 finds the
    // new miner.
    EXPECT_EQ(Query<MinerEntity>(db()).where_eq("id", miner.id).first()->is_delete, 0);

    AccountEntity admin;
    admin.username = "root";
    admin.status = 1;
    ASSERT_TRUE(db::create(db(), admin).ok());
    // Zero has to be written as a value. An update that took zero for an unset field would leave
    // the status at 1.
    ASSERT_TRUE(Query<AccountEntity>(db()).where_eq("id", admin.id).update_column("status", int64_t{0}).ok());
    EXPECT_EQ(Query<AccountEntity>(db()).where_eq("id", admin.id).first()->status, 0);
    ASSERT_TRUE(Query<AccountEntity>(db()).where_eq("id", admin.id).remove().ok());
    EXPECT_EQ(*Query<AccountEntity>(db()).count(), 0);

    BillEntity bill;
    bill.memo = "the memo";
    // 0.1 has no exact binary form; coming back as the text 0.1 shows that the value kept its
    // decimal digits on the way through the engine.
    bill.bill_dividend = Decimal::parse("0.1").value();
    ASSERT_TRUE(db::create(db(), bill).ok());
    auto back = *Query<BillEntity>(db()).first();
    EXPECT_EQ(back.bill_dividend.to_string(), "0.1");
    EXPECT_EQ(back.memo, "the memo");

    FindSellingOrder order;
    order.order_id = "5";
    ASSERT_TRUE(db::create(db(), order).ok());
    FindSellingOrder next;
    ASSERT_TRUE(db::create(db(), next).ok());
    // Ids are handed out by the table one after the other, even for a row with nothing filled in.
    EXPECT_EQ(next.id, order.id + 1);
}

// Runs the TEST_P cases above once per engine. The tests below either need no database or set one
// up themselves.
INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(kEngines), engine_label);

// Counts by walking over the object, since contains() would give the same answer for a key written
// once and one written twice.
int count_key(const Json& j, const std::string& key) {
    int n = 0;
    for (auto it = j.begin(); it != j.end(); ++it) n += it.key() == key;
    return n;
}

TEST(TableJson, KeysFollowTheDeclaredNamesAndOrder) {
    MinerEntity miner;
    auto mj = db::to_json(miner);
    EXPECT_TRUE(mj.contains("pellam_id"));
    EXPECT_EQ(mj["is_delete"], 0);
    // The keys are collected in the order they are written, because contains() and lookup by name
    // say nothing about order.
    std::vector<std::string> keys;
    for (auto it = mj.begin(); it != mj.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[1], "createdAt");
    EXPECT_EQ(keys[2], "updatedAt");
    EXPECT_EQ(keys[3], "memo");
    EXPECT_EQ(keys[4], "ipaddress");
    EXPECT_EQ(keys.back(), "pellam_id");

    auto aj = db::to_json(MPAsset{});
    EXPECT_TRUE(aj.contains("total_quv"));
    EXPECT_TRUE(aj.contains("owner_quv"));
    EXPECT_TRUE(aj.contains("mp_asset_id"));

    AccountEntity acc;
    EXPECT_TRUE(db::to_json(acc)["status"].is_null());
    // A row that was never saved has no creation time, and the unset time is written as the first
    // instant of year 1.
    EXPECT_EQ(db::to_json(acc)["createdAt"], "0001-01-01T00:00:00Z");

    BillEntity bill;
    bill.bill_dividend = Decimal::parse("0.1").value();
    auto bj = db::to_json(bill);
    EXPECT_EQ(count_key(bj, "memo"), 1);
    // Written as a JSON string, so a reader that parses numbers as doubles cannot change the
    // digits.
    EXPECT_EQ(bj["bill_dividend"], "0.1");
    EXPECT_EQ(count_key(db::to_json(FindSellingOrder{}), "id"), 1);
    EXPECT_TRUE(db::to_json(OrderEntity{}).contains("allToken"));
    // The deletion mark belongs to the database and must not show up in the JSON form.
    EXPECT_FALSE(db::to_json(OrderEntity{}).contains("deleted_at"));

    // The id of this type is text, unlike the numeric id of FindSellingOrder. Its table
    // quv_orders, with an s, is another name than the quv_order of the migration steps.
    FindOrder fo;
    fo.id = "abc";
    auto fj = db::to_json(fo);
    EXPECT_EQ(fj["id"], "abc");
    EXPECT_EQ(count_key(fj, "id"), 1);
    EXPECT_TRUE(fj.contains("miner_lock_quv_amount"));
    EXPECT_EQ(FindOrder::table_name(), "quv_orders");
    // Comparing the dumped text fixes the keys, their order and the absence of further fields,
    // such as an id, in one check.
    EXPECT_EQ(db::to_json(Balance{"1 QUV", "c"}).dump(), R"({"quantity":"1 QUV","contract":"c"})");
}

// The names are tied to stored data: with a changed name the migration would create a new empty
// table, and the existing rows would stay behind under the old one.
TEST(TableNames, EveryTypeAnswersItsTable) {
    EXPECT_EQ(AccountEntity::table_name(), "account");
    EXPECT_EQ(MinerEntity::table_name(), "miner_config");
    EXPECT_EQ(MinerSpaceDistribute::table_name(), "miner_space_dis");
    EXPECT_EQ(MPAsset::table_name(), "miner_pool_asset");
    EXPECT_EQ(MPDetail::table_name(), "miner_pool_detail");
    EXPECT_EQ(ChainInfo::table_name(), "chain_info");
    EXPECT_EQ(ArbitrationCutMerkleEntity::table_name(), "quv_order_arbitration_cutMerkle");
    EXPECT_EQ(FindSellingOrder::table_name(), "quv_selling_orders");
}

// Start-up on SQLite: "database/<name>" is created under the working directory, and the tables with it.
TEST(DatabaseSetup, SqliteFirstStartCreatesFileAndTables) {
    namespace fs = std::filesystem;
    // The SQLite path is relative to the working directory, so the test works in a temporary one
    // and leaves no database folder where it was started.
    TempWorkDir work("jox_setup_");
    const fs::path& dir = work.path();
    config::DataSourceConfig source;
    source.driver_name = "sqlite3";
    source.database = "pool.db";
    auto st = setup_database(source, {});
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(fs::exists(dir / "database" / "pool.db"));
    // A successful setup publishes the database for the whole process, and the checks below reach
    // it through process_database(), so the test stops here if that did not happen.
    ASSERT_TRUE(db::database_published());
    EXPECT_EQ(db::process_database().pool().limits().max_open, 100);
    EXPECT_EQ(column_names(db::process_database(), "miner_config").size(), 27u);

    // A database file that cannot be made (its directory is a file) is an error, not a half start.
    config::DataSourceConfig blocked = source;
    // Resolves to database/pool.db/inner.db, where pool.db is the file made by the first setup.
    // The case therefore depends on that setup having run.
    blocked.database = "pool.db/inner.db";
    auto refused = setup_database(blocked, {});
    EXPECT_FALSE(refused.ok());
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(refused.message().rfind("Open database failed", 0), 0u) << refused.message();
}

TEST(DatabaseSetup, UnknownDriverAndWrongPasswordAreClearErrorsWithoutSecrets) {
    config::DataSourceConfig bad;
    bad.driver_name = "oracle";
    auto st = setup_database(bad, {});
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.message().find("Open database failed"), std::string::npos);
    // The driver name is repeated in the message, so a misspelt setting can be recognised from the
    // error alone.
    EXPECT_NE(st.message().find("oracle"), std::string::npos);

    for (auto engine : {db::Engine::postgres, db::Engine::mysql}) {
        config::DataSourceConfig source;
        // An engine without a configured server is passed over; a machine with neither server
        // checks only the unknown driver.
        if (!server_source(engine, source)) continue;
        // Replaces the working password, while host and user stay right. The quotes, the space and
        // the backslash need escaping, but the part Wr0ng looks the same in any escaped form, so
        // searching for it finds a leak either way.
        source.password = "Wr0ng pass' \"word\\";
        ::testing::internal::CaptureStdout();
        auto failed = setup_database(source, {});
        jox::log::flush_logs();  // printed lines are written by the log writer
        std::string out = ::testing::internal::GetCapturedStdout();
        // The capture has already ended at this point, so leaving the test here does not keep
        // standard output redirected for the tests after it.
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.message().rfind("Open database failed", 0), 0u) << failed.message();
        EXPECT_EQ(failed.message().find("Wr0ng"), std::string::npos) << failed.message();
        EXPECT_EQ(out.find("Wr0ng"), std::string::npos) << out;
        // The failure must have been printed too; otherwise the check for the password in the
        // output would pass on empty text.
        EXPECT_NE(out.find("Open database failed "), std::string::npos);
    }
}

TEST(DatabaseSetup, ConnectionValuesAreQuotedForTheirClient) {
    config::DataSourceConfig s;
    s.driver_name = "postgres";
    s.host = "db.local";
    s.port = 5432;
    s.username = "u";
    // Holds a space, a single quote and one backslash, the characters on which the two connection
    // formats differ.
    s.password = "a b'c\\d";
    s.database = "pool";
    auto pg = db::connect_spec(s);
    ASSERT_TRUE(pg.ok());
    EXPECT_EQ(pg->connect_string.find("a b"), std::string::npos);
    // PostgreSQL gets percent-encoded values: the space becomes %20, the quote %27 and the
    // backslash %5C.
    EXPECT_NE(pg->connect_string.find("a%20b%27c%5Cd"), std::string::npos);
    s.driver_name = "mysql";
    auto my = db::connect_spec(s);
    // For MySQL the value stands in single quotes with backslash escapes: the quote and the
    // backslash each get a backslash in front, and the space stays as it is.
    EXPECT_NE(my->connect_string.find("password='a b\\'c\\\\d'"), std::string::npos) << "escaped";
    // The slash is encoded as well, so a time zone name can be one value within a URL.
    EXPECT_EQ(db::percent_encode("Asia/Shanghai"), "Asia%2FShanghai");
    s.driver_name = "Postgres";
    EXPECT_FALSE(db::connect_spec(s).ok()) << "names compare exactly";
}

}  // namespace
}  // namespace jox::testing

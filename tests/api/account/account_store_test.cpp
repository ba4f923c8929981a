// The single-administrator rule across processes: each process has its own handle on the same
// database, so only the database's own locking keeps count and insert together.
#include "api/account/account_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::account {
namespace {

class AccountStoreProcesses : public testing::EngineTest {};

TEST_P(AccountStoreProcesses, RegistrationsFromSeveralProcessesCreateOneAccount) {
    ASSERT_TRUE(db::migrate_table(db(), db::schema_of<models::AccountEntity>()).ok());
    constexpr int n = 4;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            auto own = temp().reopen();
            if (!own) ::_exit(3);
            char go;
            if (::read(gate[0], &go, 1) != 1) ::_exit(4);
            AccountStore store(**own);
            auto created = store.create_sole_account("admin" + std::to_string(i), "hash");
            ::_exit(!created ? 2 : (*created ? 0 : 1));
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    char go[n] = {};
    ASSERT_EQ(::write(gate[1], go, n), n);  // release every child at once
    ::close(gate[1]);
    int created = 0, refused = 0, failed = 0;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        switch (WEXITSTATUS(status)) {
            case 0: ++created; break;
            case 1: ++refused; break;
            case 2: ++failed; break;  // e.g. a deadlock victim: refused by the engine, nothing written
            default: FAIL() << "child could not start: " << WEXITSTATUS(status);
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(created + refused + failed, n);
    RecordProperty("refused_by_engine", failed);
    EXPECT_EQ(*db::Query<models::AccountEntity>(db()).count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreProcesses, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::api::account

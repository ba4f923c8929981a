// Signing a one-action transaction (pack, digest, canonical signature) and decrypting a key file with the
// usual scrypt settings (N=2^18, r=8, p=1). Goals: under 1 ms and under 2 s on one core.
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "chain/crypto/keyfile.hpp"
#include "chain/crypto/keys.hpp"
#include "chain/crypto/transaction.hpp"
#include "source_paths.hpp"

namespace {

using namespace jox::chain;

constexpr char kChainId[] = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906";
constexpr char kHeadBlockId[] = "0001e2403c4f8a0b9d1e2f3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e";

Transaction bill_transaction(std::uint32_t expiration) {
    Transaction trx;
    trx.expiration = expiration;
    (void)set_reference_block(trx, kHeadBlockId);
    trx.actions.push_back({"quv.token", "bill", {{"poolaccount1", "active"}}, std::string(96, '\x5a')});
    return trx;
}

void BM_SignTransaction(benchmark::State& state) {
    const auto key = PrivateKey::from_string("5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3").value();
    std::uint32_t expiration = 1700000000;
    for (auto _ : state) {
        // A new expiration each round gives a new digest, as every real push has.
        auto packed = pack(bill_transaction(expiration++));
        auto digest = signing_digest(kChainId, packed.value());
        auto signature = key.sign(digest.value());
        auto body = packed_transaction_json({signature.value()}, packed.value());
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_SignTransaction)->Unit(benchmark::kMicrosecond);

void BM_DecryptUsualKeyFile(benchmark::State& state) {
    std::ifstream in(std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/fixtures/usual_cost.json");
    std::stringstream file;
    file << in.rdbuf();
    const std::string json = file.str();
    for (auto _ : state) {
        auto contents = decrypt_key_file(json, "usual password");
        if (!contents) state.SkipWithError(contents.message().c_str());
        benchmark::DoNotOptimize(contents);
    }
}
BENCHMARK(BM_DecryptUsualKeyFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

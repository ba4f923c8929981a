#pragma once
// The pool's signing key: the key file and its password file, as named by config.json.
#include <string>

#include "chain/crypto/keys.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"

namespace jox::chain::sync {

// The key file's whole text and its password; both are wiped when the record goes away.
struct Account {
    std::string key_json;
    std::string passphrase;

    Account() = default;
    Account(const Account&) = default;
    Account& operator=(const Account&) = default;
    ~Account();
};

// The password file's text without leading and trailing newline characters. An empty path is the error
// "pwdFile must exists"; a read error is returned.
Result<std::string> read_passwd(const std::string& path);

// Reads the key file whole (its read error is returned); the password comes from read_passwd, whose
// error leaves it empty.
Result<Account> get_eos_config(const std::string& key_path, const std::string& password_path);

struct PoolKey {
    std::string account;
    PrivateKey key;
};

// The key file and password named by chainConfig, decrypted and parsed. A failure writes one of the
// fixed lines "Get EOS config error", "Get Private Key From KeyJson error" or "import Provate key
// error:" with the error (never key material) to standard output.
Result<PoolKey> load_pool_key(const proto::ChainConfig& chain);

}  // namespace jox::chain::sync

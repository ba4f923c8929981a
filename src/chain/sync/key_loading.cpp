/*
 * Turns the two files named in the configuration into a signing key and wipes their texts from
 * memory on the way. load_pool_key drives the path: get_eos_config collects both texts,
 * decrypt_key_file opens one with the other, and PrivateKey parses the result. A failing step
 * prints its own fixed line before its error is returned.
 */
#include "chain/sync/key_loading.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "chain/crypto/keyfile.hpp"
#include "frame/files.hpp"
#include "frame/print_line.hpp"

namespace jox::chain::sync {
namespace {

// OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store;
// clear() alone need not erase them.
void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void print_failure(std::string_view what, const std::string& error) {
    log::print_line(fmt::format("{} {}", what, error));
}

}  // namespace

// The record has copy operations but no move, so handing it on copies both texts, and each copy
// wipes its own here.
Account::~Account() {
    wipe(key_json);
    wipe(passphrase);
}

Result<std::string> read_passwd(const std::string& path) {
    if (path.empty()) return make_error("pwdFile must exists");
    auto text = frame::read_whole_file(path);
    if (!text) return text.error();
    std::string& password = *text;
    const size_t first = password.find_first_not_of('\n');
    // A text of newlines alone gives an empty password, not an error.
    if (first == std::string::npos) {
        wipe(password);
        return std::string();
    }
    const size_t last = password.find_last_not_of('\n');
    // For "\nab\n" first is 1 and last is 2, so the two characters "ab" are kept.
    std::string trimmed = password.substr(first, last - first + 1);
    wipe(password);
    return trimmed;
}

Result<Account> get_eos_config(const std::string& key_path, const std::string& password_path) {
    auto key_json = frame::read_whole_file(key_path);
    if (!key_json) return key_json.error();
    Account account;
    account.key_json = std::move(*key_json);
    // A password that cannot be read stays empty here, and the decryption then decides whether the
    // key opens.
    if (auto password = read_passwd(password_path)) {
        account.passphrase = std::move(*password);
    }
    return account;
}

Result<PoolKey> load_pool_key(const proto::ChainConfig& chain) {
    auto files = get_eos_config(chain.keystore(), chain.pwdfile());
    if (!files) {
        print_failure("Get EOS config error", files.message());
        return files.error();
    }
    auto contents = decrypt_key_file(files->key_json, files->passphrase);
    if (!contents) {
        print_failure("Get Private Key From KeyJson error", contents.message());
        return contents.error();
    }
    auto key = PrivateKey::from_string(contents->private_key_text);
    if (!key) {
        print_failure("import Provate key error:", key.message());
        return make_error("import Provate key error: " + key.message());
    }
    return PoolKey{contents->account, *key};
}

}  // namespace jox::chain::sync

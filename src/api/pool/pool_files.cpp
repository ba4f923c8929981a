/*
 * Checks and stores the files in the pool's key directory. A client's file name is first cut to
 * its last element, then judged by extension and characters; the key text is test-decrypted before
 * a caller stores it. Both writers replace the target through one helper with the same owner-only
 * mode.
 */
#include "api/pool/pool_files.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "chain/crypto/keyfile.hpp"
#include "chain/crypto/keys.hpp"
#include "frame/atomic_file.hpp"
#include "frame/utils.hpp"

namespace jox::api::pool {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kOwnerOnlyDir = 0700;

}  // namespace

std::string last_path_element(std::string_view sent) {
    auto slash = sent.find_last_of('/');
    return std::string(slash == std::string_view::npos ? sent : sent.substr(slash + 1));
}

// The extension is tested first, so "a/b.txt" is wrong_type while "a..b.json" is unsafe, although
// it holds no slash.
KeyFileName check_key_file_name(std::string_view name) {
    if (frame::ext(name) != ".json") return KeyFileName::wrong_type;
    const bool unsafe = name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
                        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos;
    return unsafe ? KeyFileName::unsafe : KeyFileName::accepted;
}

// An existing directory is accepted as it is, its mode untouched.
Status ensure_key_dir(const std::string& dir) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return {};
    std::filesystem::create_directories(dir, error);
    // create_directories resets `error` on success, so nothing left by the is_directory probe is
    // reported here.
    if (error) return make_error("create the key directory " + dir + ": " + error.message());
    ::chmod(dir.c_str(), kOwnerOnlyDir);
    return {};
}

Status write_password_file(const std::string& path, std::string_view pass_phrase) {
    std::string content(pass_phrase);
    content += '\n';
    return frame::replace_file(path, content, kOwnerOnly);
}

Status store_key_file(const std::string& dir, const std::string& name, std::string_view content) {
    return frame::replace_file(dir + "/" + name, content, kOwnerOnly);
}

// Decrypting alone is not enough: the text inside must also parse as a private key.
Status check_key_decrypts(std::string_view key_json, std::string_view pass_phrase) {
    auto contents = chain::decrypt_key_file(key_json, pass_phrase);
    if (!contents) return invalid_input_error("the key file does not decrypt: " + contents.message());
    auto key = chain::PrivateKey::from_string(contents->private_key_text);
    if (!key) return invalid_input_error("the key file holds no usable key: " + key.message());
    return {};
}

}  // namespace jox::api::pool

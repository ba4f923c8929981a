#pragma once
// The pool's files in its key directory: the uploaded key file and the password file, both readable by
// the owner alone and replaced whole.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::api::pool {

enum class KeyFileName {
    accepted,
    wrong_type,  // the extension is not exactly ".json"
    unsafe,      // the name could leave the key directory
};

// The last path element of the name a client sent.
std::string last_path_element(std::string_view sent);
// Whether `name` (a last path element) may be stored as a key file.
KeyFileName check_key_file_name(std::string_view name);

// Creates the key directory (owner only) when it is missing.
Status ensure_key_dir(const std::string& dir);
// `path` holds exactly `pass_phrase` and one line feed, mode 0600.
Status write_password_file(const std::string& path, std::string_view pass_phrase);
// The key file `dir`/`name` holds `content`, mode 0600.
Status store_key_file(const std::string& dir, const std::string& name, std::string_view content);

// Whether `key_json` decrypts with `pass_phrase` to a usable signing key; the error never holds either.
Status check_key_decrypts(std::string_view key_json, std::string_view pass_phrase);

}  // namespace jox::api::pool

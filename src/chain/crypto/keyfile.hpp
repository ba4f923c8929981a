#pragma once
// The pool account's key file: a version-3 JSON key file (scrypt, AES-128-CTR) holding the account name
// and the encrypted private key text.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

struct KeyFileContents {
    std::string account;
    std::string private_key_text;  // the decrypted bytes as they are; wiped on destruction

    // Only a destructor: the struct stays an aggregate, and copies (moves copy too) are each wiped.
    ~KeyFileContents();
};

// Errors, in the order they are checked: JSON parse errors; "unsuport version"; "cipher not support: <cipher>";
// hex errors of IV, ciphertext and salt; "unsupported KDF: <kdf>"; scrypt parameter errors (including the
// memory and work limits); a MAC mismatch when the file carries a MAC. Without a MAC a wrong password
// is not detectable here and yields a garbled key text, which the key parser then refuses.
// Errors never contain the password or any decrypted byte.
Result<KeyFileContents> decrypt_key_file(std::string_view json, std::string_view password);

}  // namespace jox::chain

/*
 * Loads fixtures from the source tree, turns hex into raw bytes and lends tests a scratch
 * directory that lives as long as its object.
 */
#pragma once
// Helpers shared by the chain crypto tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "source_paths.hpp"

namespace jox::chain::test {

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/fixtures/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Takes two digits at a time; an odd last digit is dropped.
inline std::string hex_bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A fresh directory under the system temp dir, removed by the destructor.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "jox-chain-crypto-XXXXXX").string();
        // mkdtemp writes the chosen name over the XXXXXX, so it needs a modifiable buffer.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload does not report failures by throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace jox::chain::test

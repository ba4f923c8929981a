#include "auth/password.hpp"

#include <crypt.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <openssl/crypto.h>

namespace jox::auth {
namespace {

constexpr const char* kLaneFull = "too many password hashes at once";
// A bcrypt setting of the stored cost with a fixed salt; no stored hash is made with it.
constexpr const char* kDummySetting = "$2b$10$hQyGgfZ0rsLPUKcDTTM5ou";

// The lane's seats: a hash takes one, waiting at most for one of a few to free up.
class HashLane {
public:
    bool enter() {
        std::unique_lock lock(mutex_);
        if (running_ >= kHashLaneWidth) {
            if (waiting_ >= kHashLaneWaiting) return false;
            ++waiting_;
            seat_free_.wait(lock, [&] { return running_ < kHashLaneWidth; });
            --waiting_;
        }
        ++running_;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        seat_free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable seat_free_;
    unsigned running_ = 0;
    unsigned waiting_ = 0;
};

HashLane& hash_lane() {
    static HashLane* lane = new HashLane();  // never destroyed: handlers may hash while the process ends
    return *lane;
}

Result<std::string> phrase_of(std::string_view password, std::string_view salt) {
    std::string phrase;
    phrase.reserve(password.size() + salt.size());
    phrase.append(password).append(salt);
    // A NUL would end the C string that bcrypt reads and silently shorten the secret.
    if (phrase.find('\0') != std::string::npos) return make_error("password contains a NUL byte");
    if (phrase.size() > kBcryptMaxBytes) return make_error("password and salt together exceed 72 bytes");
    return phrase;
}

bool is_bcrypt(std::string_view hash) {
    return hash.size() == 60 && (hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$"));
}

// crypt_rn over a heap work area (it is large) and cleared after use.
// Holds a seat of the hash lane for as long as it lives.
class LaneSeat {
public:
    LaneSeat() : seated_(hash_lane().enter()) {}
    ~LaneSeat() {
        if (seated_) hash_lane().leave();
    }
    LaneSeat(const LaneSeat&) = delete;
    LaneSeat& operator=(const LaneSeat&) = delete;
    bool seated() const { return seated_; }

private:
    bool seated_;
};

Result<std::string> crypt_once(const std::string& phrase, const std::string& setting) {
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    std::string hash = out != nullptr && out[0] != '*' ? std::string(out) : std::string();
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    if (hash.empty()) return make_error("bcrypt failed");
    return hash;
}

Result<std::string> run_crypt(const std::string& phrase, const std::string& setting) {
    LaneSeat seat;
    if (!seat.seated()) return make_error(kLaneFull);
    return crypt_once(phrase, setting);
}

}  // namespace

Result<std::string> make_password(std::string_view password, std::string_view salt) {
    auto phrase = phrase_of(password, salt);
    if (!phrase) return phrase.error();
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr)
        return make_error("cannot generate bcrypt salt");
    auto hash = run_crypt(*phrase, setting);
    OPENSSL_cleanse(phrase->data(), phrase->size());
    return hash;
}

Status check_password(std::string_view hash, std::string_view password, std::string_view salt) {
    if (!is_bcrypt(hash)) return make_error("stored hash is not a bcrypt hash");
    auto phrase = phrase_of(password, salt);
    if (!phrase) return phrase.error();
    auto computed = run_crypt(*phrase, std::string(hash));
    OPENSSL_cleanse(phrase->data(), phrase->size());
    if (!computed) return computed.error();
    if (computed->size() != hash.size() || CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) != 0)
        return make_error("hashedPassword is not the hash of the given password");
    return {};
}

bool check_password_against_nothing(std::string_view password, std::string_view salt) {
    auto phrase = phrase_of(password, salt);
    if (!phrase) return false;  // a real check refuses the same phrase before hashing
    auto hashed = run_crypt(*phrase, kDummySetting);
    OPENSSL_cleanse(phrase->data(), phrase->size());
    return hashed.ok();
}

Result<bool> verify_password(std::string_view hash, std::string_view password, std::string_view salt) {
    if (!is_bcrypt(hash)) return false;
    auto phrase = phrase_of(password, salt);
    if (!phrase) return false;
    LaneSeat seat;
    if (!seat.seated()) {
        OPENSSL_cleanse(phrase->data(), phrase->size());
        return make_error(kLaneFull);
    }
    auto computed = crypt_once(*phrase, std::string(hash));
    OPENSSL_cleanse(phrase->data(), phrase->size());
    if (!computed) return false;
    return computed->size() == hash.size() && CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

}  // namespace jox::auth

/*
 * Answers the pool's settings requests, which work on three stores: the asset and detail rows in
 * the database, the files in the key directory, and config.json. Registration has to come first,
 * since a key upload needs the asset row and the password file it leaves behind. The upload then
 * stores the key, points the settings at it, starts the chain and creates the detail row. Both of
 * these handlers hold `identity_mutex_`, while the address and rate handlers work without it,
 * mainly on config.json.
 */
#include "api/pool/pool_settings.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "api/pool/pool_files.hpp"
#include "api/pool/pool_store.hpp"
#include "chain/sync/key_loading.hpp"
#include "config/config_write.hpp"
#include "config/pool_config.hpp"
#include "frame/decimal.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/net_address.hpp"
#include "frame/print_line.hpp"
#include "frame/utils.hpp"
#include "models/pool_tables.hpp"
#include "storage/daemon_client.hpp"

namespace jox::api::pool {
namespace {

// Serves as the id of the asset row and as the miner pool id of the detail row; registration finds
// the row to update by this value, so changing it would miss rows already stored.
constexpr std::string_view kPoolAssetId = "206401";
constexpr std::string_view kPoolDetailVersion = "1.0";
constexpr std::string_view kPoolChainStatus = "active";
// Key files are a few hundred bytes; anything far larger is no key file.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

constexpr std::string_view kUnsupportedType =
    "Upload failed, the file type is not supported, only json format can be uploaded";

// Different spellings of one existing file count as the same, for instance a path through a
// symbolic link. If the comparison fails, as when neither path exists, the answer is false and the
// caller rewrites the settings.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// A refused rewrite answers the read message, a failed write the route's own.
web::Answer rewrite_failure(const Error& error, std::string write_message) {
    if (error.is(ErrorKind::internal)) return web::fail_logged(std::move(write_message), error);
    return web::fail_logged("Failed to read file", error);
}

}  // namespace

PoolEnvironment PoolEnvironment::process(const service::Services& services) {
    PoolEnvironment environment;
    environment.key_dir = frame::root_dir() + "/app/env";
    environment.config_path = config::config_json_path();
    environment.start_chain = services.start_chain;
    // The callback holds its own copy of the daemon pointer, so it does not refer back to
    // `services`.
    environment.daemon_peer_id = [daemon = services.daemon] { return daemon->get_host_id(); };
    return environment;
}

// The first registration inserts the asset row and a later one changes its account; either way the
// password file is then replaced with the new pass phrase.
web::Answer PoolSettings::register_quv_account(const RegisterQuv& request) {
    std::lock_guard lock(identity_mutex_);
    PoolStore store(services_.db());
    auto existing = store.first_asset();
    // Only not_found may lead to an insert. After any other read error a row could already exist,
    // and inserting would add a second one.
    if (!existing && !existing.error().is(ErrorKind::not_found)) {
        return web::fail_logged("MPAsset creation failed", existing.error());
    }
    if (!existing) {
        models::MPAsset asset;
        asset.mp_asset_id = kPoolAssetId;
        asset.account = request.quv_account;
        if (auto created = store.create_asset(asset); !created) {
            log::file_println("MPAsset creation failed : " + created.message());
            return web::fail("MPAsset creation failed");
        }
        auto changed = store.set_asset_account(std::string(kPoolAssetId), request.quv_account);
        if (!changed) {
            log::error("Failed to change MPAsset" + changed.message());
            return web::fail("Failed to change MPAsset");
        }
    }
    // The row is already stored here, so if the file cannot be written, a repeated request goes
    // through the update branch and tries the file again.
    auto written = ensure_key_dir(environment_.key_dir);
    if (written) written = write_password_file(environment_.password_path(), request.auth_key);
    if (!written) {
        log::file_println("file open failed : " + written.message());
        return web::fail("Failed to write the password file");
    }
    return web::ok("created successfully");
}

// Name and size are checked before the lock is taken, so a refused file does not hold up a
// registration. From the lock on, the order matters: the key is proven against the registered pass
// phrase, stored, named in the settings, and only then is the chain started.
web::Answer PoolSettings::upload_quv_key_auth(web::Context& ctx) {
    auto form = ctx.multipart_form();
    // `file` points into `form`, which must stay alive until the key has been stored.
    const web::FormFile* file = form ? (*form)->file("file") : nullptr;
    if (!file) return web::fail("Failed to get data");
    const std::string name = last_path_element(file->filename);
    switch (check_key_file_name(name)) {
        case KeyFileName::wrong_type: return web::fail(std::string(kUnsupportedType));
        case KeyFileName::unsafe: return web::fail("Upload failed, the file name is not allowed");
        case KeyFileName::accepted: break;
    }
    if (file->data.size() > kMaxKeyFileBytes) return web::fail("Upload failed, the file is too large for a key file");

    std::lock_guard lock(identity_mutex_);
    auto registered = PoolStore(services_.db()).count_assets();
    auto pass_phrase = chain::sync::read_passwd(environment_.password_path());
    if (!registered || *registered == 0 || !pass_phrase) {
        return web::fail("Upload failed, register the pool account before uploading its key");
    }
    // Checking before storing keeps a key that does not fit from replacing a working file of the
    // same name.
    if (auto usable = check_key_decrypts(file->data, *pass_phrase); !usable) {
        log::warn("Key upload refused", {{"error", usable.message()}});
        return web::fail("Upload failed, the key file does not decrypt with the registered pass phrase");
    }
    auto stored = ensure_key_dir(environment_.key_dir);
    if (stored) stored = store_key_file(environment_.key_dir, name, file->data);
    if (!stored) return web::fail_logged("Failed to get upload", stored.error());
    if (auto named = name_key_in_settings(environment_.key_dir + "/" + name); !named) {
        return web::fail_logged("Upload failed, the settings could not be pointed at the uploaded key", named.error());
    }

    // The result is held back until the detail row has been dealt with, so a failed chain start
    // does not prevent that row; the key file and the settings also stay in place.
    auto started = environment_.start_chain();
    if (auto detail = create_pool_detail_once(); !detail) {
        return web::fail_logged("Failed to get publish address", detail.error());
    }
    if (!started) return web::fail("The key was uploaded, but the chain start-up failed: " + started.message());
    return web::ok("upload and init chain successfully");
}

Status PoolSettings::name_key_in_settings(const std::string& key_path) const {
    const std::string password_path = environment_.password_path();
    // When both paths already name these files, config.json is left alone. Settings that cannot be
    // read are no reason to stop: the rewrite below is tried and reports its own error.
    if (auto config = services_.read_config()) {
        const auto& chain = config->chainconfig();
        if (same_file(chain.keystore(), key_path) && same_file(chain.pwdfile(), password_path)) return {};
    }
    return config::rewrite_config_file(environment_.config_path, [&](SortedJson& document) -> Status {
        if (auto st = config::set_in_section(document, "chainConfig", "keystore", key_path); !st) return st;
        return config::set_in_section(document, "chainConfig", "pwdFile", password_path);
    });
}

// The count and the insert are separate statements, so the caller must hold `identity_mutex_`;
// otherwise two uploads could both count 0 and both insert.
Status PoolSettings::create_pool_detail_once() {
    PoolStore store(services_.db());
    auto rows = store.count_details();
    if (!rows) return rows.error();
    if (*rows > 0) return {};
    auto pool_id = frame::generate_miner_pool_id();
    if (!pool_id) return pool_id.error();
    auto config = services_.read_config();
    if (!config) return config.error();
    auto peer_id = environment_.daemon_peer_id();
    models::MPDetail detail;
    detail.version = kPoolDetailVersion;
    detail.miner_pool_id = kPoolAssetId;
    detail.chain_status = kPoolChainStatus;
    detail.eigenvalues = *pool_id;
    detail.ipaddress = config->minerpool().rpc();
    // The daemon's own peer id is preferred; the configured p2p value stands in when the daemon
    // gives an error.
    detail.p2p = peer_id ? *peer_id : config->minerpool().p2p();
    // A failed insert is logged but not returned. The count stays 0, so the next key upload tries
    // again.
    if (auto created = store.create_detail(detail); !created) {
        log::error("Failed to create the pool detail row", {{"error", created.message()}});
    }
    return {};
}

web::Answer PoolSettings::get_publish_address(web::Context&) {
    auto config = services_.read_config();
    if (!config) return web::fail_logged("Failed to get publish address", config.error());
    std::string p2p;
    // With no detail row p2p is answered as empty text; any other read error is logged too, and
    // the rpc address is still answered.
    if (auto detail = PoolStore(services_.db()).first_detail()) {
        p2p = detail->p2p;
    } else if (!detail.error().is(ErrorKind::not_found)) {
        web::log_failure("Failed to query miner pool information", detail.error());
    }
    return web::ok(web::sorted_map({{"p2p", p2p}, {"rpc", config->minerpool().rpc()}}));
}

web::Answer PoolSettings::update_publish_address(const UpdatePublishAddress& request) {
    // The address is checked before config.json is touched, so a refused request changes neither
    // value.
    if (!frame::check_rpc(request.rpc)) return web::fail("Configure rpc address error");
    auto rewritten = config::rewrite_config_file(environment_.config_path, [&](SortedJson& document) -> Status {
        if (auto st = config::set_in_section(document, "minerPool", "rpc", request.rpc); !st) return st;
        return config::set_in_section(document, "minerPool", "p2p", request.p2p);
    });
    if (!rewritten) return rewrite_failure(rewritten.error(), "Failed to upload publish address");
    return web::ok("upload publish address successfully");
}

web::Answer PoolSettings::get_proceed_rate(web::Context&) {
    auto config = services_.read_config();
    if (!config) return web::fail_logged("Failed to get process rate", config.error());
    auto rate = Decimal::from_double(static_cast<double>(config->chainconfig().proceedrate()));
    if (!rate) return web::fail_logged("Failed to get process rate", rate.error());
    // The settings hold the proceed rate, the client sees the commission. Rounding to four places
    // removes binary noise: a stored rate read as 0.949999988 gives 0.050000012, which becomes
    // 0.05.
    const Decimal commission = (Decimal(1) - *rate).round(4, Rounding::half_up).value();
    return web::ok(web::sorted_map({{"proceedRate", commission.to_string()}}));
}

web::Answer PoolSettings::update_proceed_rate(const UpdateProceedRateItem& request) {
    auto commission = Decimal::from_double(request.commission);
    if (!frame::is_between_zero_and_one(request.commission) || !commission) {
        log::print_line(log::join_spaced({request.commission, "is not between 0 and 1"}));
        return web::fail("Configure ProceedRate error");
    }
    // The subtraction is done in decimal, so a commission of 0.05 is stored as the text "0.95"
    // without binary rounding digits.
    const std::string proceed_rate = (Decimal(1) - *commission).to_string();
    auto rewritten = config::rewrite_config_file(environment_.config_path, [&](SortedJson& document) {
        return config::set_in_section(document, "chainConfig", "proceedRate", proceed_rate);
    });
    if (!rewritten) return rewrite_failure(rewritten.error(), "Failed to upload proceed_rate");
    return web::ok("upload proceed_rate successfully");
}

}  // namespace jox::api::pool

#pragma once
// The holder of the current chain-account object: one per service graph, made at start-up. The chain
// start-up replaces the object whole (at start and on every key upload); readers take a snapshot and
// finish their call on it, even when the object is replaced meanwhile.
#include <memory>
#include <mutex>

#include "chain/account_info.hpp"

namespace jox::chain {

class AccountSlot {
public:
    AccountSlot();  // holds the empty object: no pool account loaded
    AccountSlot(const AccountSlot&) = delete;
    AccountSlot& operator=(const AccountSlot&) = delete;

    // The current object; never null.
    std::shared_ptr<const AccountInfo> read() const;
    // Replaces the object whole; null puts the empty object back.
    void replace(std::shared_ptr<const AccountInfo> account);

private:
    mutable std::mutex mutex_;  // readers hold it only to copy the pointer
    std::shared_ptr<const AccountInfo> account_;
};

}  // namespace jox::chain

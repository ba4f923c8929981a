#include "chain/account_slot.hpp"

namespace jox::chain {

AccountSlot::AccountSlot() : account_(std::make_shared<const AccountInfo>()) {}

std::shared_ptr<const AccountInfo> AccountSlot::read() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void AccountSlot::replace(std::shared_ptr<const AccountInfo> account) {
    if (!account) account = std::make_shared<const AccountInfo>();
    std::lock_guard lock(mutex_);
    account_.swap(account);  // the old object is released outside the lock, below
}

}  // namespace jox::chain

#pragma once
// The miners' payouts: each order's income shared by its contribution ratios, after the pool's cut.
#include <cstdint>
#include <memory>

#include "db/database.hpp"
#include "frame/bounded_queue.hpp"
#include "frame/queues.hpp"
#include "profit/proceed_rate.hpp"
#include "profit/store.hpp"

namespace jox::profit {

class PayoutService {
public:
    // `profits` receives each paid miner's accumulated earnings, offered without waiting.
    PayoutService(db::Database& db, ProceedFactorSource factor, frame::BoundedQueue<frame::MinerProfit>& profits);
    explicit PayoutService(db::Database& db);  // reads no factor and announces nothing: the API's reads

    Result<Payout> get_payout(const Payout& filter) const;
    Status insert_payout(Payout& payout) const;
    Result<Page<Payout>> list_payout(const Payout& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                     int64_t limit) const;
    // The exact sum over the payouts created in [from, to); 0 for none.
    Result<Decimal> sum_payout(const Payout& filter, db::Timestamp from, db::Timestamp to) const;
    Status update_payout_quantity(const Payout& filter, const Decimal& quantity) const;

    // Writes or updates one payout per ratio row of the order: the order's whole income x ratio x factor,
    // exact. A missing or unusable factor, no ratio rows, or ratios adding up to more than 1 end the step
    // with an error before anything is written.
    Status update_miner_profits_by_order_id(int64_t order_id) const;

private:
    Result<Decimal> order_income(int64_t order_id) const;
    Status write_payout(const OrderContributionRatio& ratio, const Decimal& quantity) const;
    Status announce(int64_t miner_id) const;

    db::Database& db_;
    std::shared_ptr<PayoutsStore> payouts_;
    ProceedFactorSource factor_;
    frame::BoundedQueue<frame::MinerProfit>* profits_ = nullptr;
};

}  // namespace jox::profit

#pragma once
// A route group as a table: one row per route with its method, path, access and handler method,
// registered by one loop.
//
//   std::vector<web::RouteRow<Miner>> miner_routes() {
//       using enum web::Access;
//       return {
//           {"GET", "get_balance", open, &Miner::get_balance},
//           {"POST", "get_incentive", login, &Miner::get_incentive},
//           {"POST", "get_claim", open, &Miner::get_claim, web::Lane::slow},
//           {"GET", "ping", open, &Ping::ping, web::Lane::inline_io},
//       };
//   }
//
// A handler method takes the request, a bound request record, or both, and answers a web::Answer:
//   Answer m(Context&)                  the method reads what it needs from the request itself
//   Answer m(const Dto&)                the record is bound from the request (bind_body, or the
//                                       JSON body when the record says kJsonBody)
//   Answer m(const Dto&, Context&)      both
// A record that does not bind answers 400 with the binder's message; the method does not run.
#include <concepts>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/answer.hpp"
#include "web/bind.hpp"
#include "web/context.hpp"
#include "web/router.hpp"

namespace jox::web {

enum class Access { open, login };

// A handler method of H (or of a base of H) with the binding its parameters ask for.
// A record whose body is read as JSON whatever the request's content type (`kJsonBody = true`).
template <class T>
concept JsonBodyRecord = requires {
    requires T::kJsonBody;
};

template <Bindable T>
Result<T> bind_record(Context& ctx) {
    if constexpr (JsonBodyRecord<T>) return bind_json_body<T>(ctx);
    else return bind_body<T>(ctx);
}

template <class H>
class RouteCall {
public:
    template <class B>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(Context&))
        : call_([method](H& h, Context& ctx) { return (h.*method)(ctx); }) {}
    template <class B>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(Context&) const)
        : call_([method](H& h, Context& ctx) { return (h.*method)(ctx); }) {}

    template <class B, Bindable Dto>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(const Dto&))
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (h.*method)(r); });
          }) {}
    template <class B, Bindable Dto>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(const Dto&) const)
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (h.*method)(r); });
          }) {}

    template <class B, Bindable Dto>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(const Dto&, Context&))
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (h.*method)(r, ctx); });
          }) {}
    template <class B, Bindable Dto>
    requires std::derived_from<H, B> RouteCall(Answer (B::*method)(const Dto&, Context&) const)
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (h.*method)(r, ctx); });
          }) {}

    Answer operator()(H& handlers, Context& ctx) const { return call_(handlers, ctx); }

private:
    template <class Dto, class Run>
    static Answer with_record(Context& ctx, Run run) {
        auto record = bind_record<Dto>(ctx);
        if (!record) return fail(record.message());
        return run(*record);
    }

    std::function<Answer(H&, Context&)> call_;
};

template <class H>
struct RouteRow {
    std::string_view method;
    std::string_view path;
    Access access;
    RouteCall<H> call;
    // Lane::slow for a route that waits on the chain, the daemon or object storage; Lane::inline_io for an
    // open route that never waits (no database, no peer, no disk): it is answered on the network thread.
    Lane lane = Lane::general;
};

// Opens the group `prefix` under `parent` and registers every row in table order; a login row runs
// `login_check` as its own step before the handler. A login row on Lane::inline_io is refused (the
// router's status() says so): the login check reads the database.
template <class H>
void add_routes(RouterGroup& parent, std::string_view prefix, std::shared_ptr<H> handlers,
                const std::vector<RouteRow<H>>& rows, const HandlerFunc& login_check) {
    RouterGroup group = parent.group(prefix);
    for (const auto& row : rows) {
        HandlerFunc handler = [handlers, call = row.call](Context& ctx) { respond(ctx, call(*handlers, ctx)); };
        HandlersChain chain;
        if (row.access == Access::login) chain.push_back(login_check);
        chain.push_back(std::move(handler));
        group.add_route(row.method, row.path, std::move(chain), row.lane);
    }
}

}  // namespace jox::web

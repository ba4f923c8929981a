#pragma once
// A route group as a table: one row per route with its method, path, access and handler method,
// registered by one loop.
//
//   using Miner = web::AreaGroup<service::Services, MinerViews>;  // or a class handling its routes itself
//   std::vector<web::RouteRow<Miner>> miner_routes() {
//       using enum web::Access;
//       return {
//           {"GET", "get_balance", open, &MinerViews::get_balance},
//           {"POST", "get_incentive", login, &MinerViews::get_incentive},
//           {"POST", "get_claim", open, &MinerViews::get_claim, web::Lane::slow},
//           {"GET", "ping", open, &Ping::ping, web::Lane::inline_io},
//       };
//   }
//
// A handler method takes the request, a bound request record, or both, and answers a web::Answer:
//   Answer m(Context&)                  the method reads what it needs from the request itself
//   Answer m(const Dto&)                the record is bound from the request (bind_body, or the
//                                       JSON body when the record says kJsonBody)
//   Answer m(const Dto&, Context&)      both
// A record that does not bind answers 400 with the binder's message (or the record's own, see
// bind_failure); the method does not run.
#include <concepts>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "web/answer.hpp"
#include "web/bind.hpp"
#include "web/context.hpp"
#include "web/router.hpp"

namespace jox::web {

enum class Access { open, login };

// A group's handler object H either handles its routes itself (rows name methods of H or of a base) or
// is composed of areas, each a member it hands out as `h.area<B>()` (rows name methods of the areas).
template <class H, class B>
concept HandlesWith = std::derived_from<H, B> || requires(H& h) {
    { h.template area<B>() } -> std::same_as<B&>;
};

template <class B, class H>
B& handling_part(H& h) {
    if constexpr (std::derived_from<H, B>) return h;
    else return h.template area<B>();
}

// A handler method of H, of a base of H or of one of its areas, with the binding its parameters ask for.
// A record whose body is read as JSON whatever the request's content type (`kJsonBody = true`).
template <class T>
concept JsonBodyRecord = requires {
    requires T::kJsonBody;
};

// A record read from the query string whatever the request (`kQueryRecord = true`).
template <class T>
concept QueryRecord = requires {
    requires T::kQueryRecord;
};
// A record that does not bind answers its fixed message (`kBindFailure`) instead of the binder's.
template <class T>
concept FixedBindFailure = requires {
    { T::kBindFailure } -> std::convertible_to<std::string_view>;
};
// A record that does not bind is logged as well as answered (`kLogBindFailure = true`).
template <class T>
concept LoggedBindFailure = requires {
    requires T::kLogBindFailure;
};

template <Bindable T>
Result<T> bind_record(Context& ctx) {
    if constexpr (JsonBodyRecord<T>) return bind_json_body<T>(ctx);
    else if constexpr (QueryRecord<T>) return bind_query<T>(ctx);
    else return bind_body<T>(ctx);
}

// The answer to a record that did not bind.
template <class T>
Answer bind_failure(const Error& error) {
    if constexpr (FixedBindFailure<T>) return fail(std::string(T::kBindFailure));
    else if constexpr (LoggedBindFailure<T>) return fail_logged(error.message, error);
    else return fail(error.message);
}

template <class H>
class RouteCall {
public:
    template <class B>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(Context&))
        : call_([method](H& h, Context& ctx) { return (handling_part<B>(h).*method)(ctx); }) {}
    template <class B>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(Context&) const)
        : call_([method](H& h, Context& ctx) { return (handling_part<B>(h).*method)(ctx); }) {}

    template <class B, Bindable Dto>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(const Dto&))
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (handling_part<B>(h).*method)(r); });
          }) {}
    template <class B, Bindable Dto>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(const Dto&) const)
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (handling_part<B>(h).*method)(r); });
          }) {}

    template <class B, Bindable Dto>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(const Dto&, Context&))
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (handling_part<B>(h).*method)(r, ctx); });
          }) {}
    template <class B, Bindable Dto>
    requires HandlesWith<H, B> RouteCall(Answer (B::*method)(const Dto&, Context&) const)
        : call_([method](H& h, Context& ctx) {
              return with_record<Dto>(ctx, [&](const Dto& r) { return (handling_part<B>(h).*method)(r, ctx); });
          }) {}

    Answer operator()(H& handlers, Context& ctx) const { return call_(handlers, ctx); }

private:
    template <class Dto, class Run>
    static Answer with_record(Context& ctx, Run run) {
        auto record = bind_record<Dto>(ctx);
        if (!record) return bind_failure<Dto>(record.error());
        return run(*record);
    }

    std::function<Answer(H&, Context&)> call_;
};

// A route group composed of areas that share one `Shared` (the service's dependencies): the group holds
// it once and builds each area over a reference to it. Rows name the areas' methods.
template <class Shared, class... Areas>
class AreaGroup {
public:
    explicit AreaGroup(Shared shared) : shared_(std::move(shared)), areas_(shared_for<Areas>()...) {}
    AreaGroup(const AreaGroup&) = delete;  // the areas refer to this group's `shared_`
    AreaGroup& operator=(const AreaGroup&) = delete;

    template <class Area>
    Area& area() {
        return std::get<Area>(areas_);
    }

private:
    template <class>
    const Shared& shared_for() const {
        return shared_;
    }

    Shared shared_;
    std::tuple<Areas...> areas_;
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

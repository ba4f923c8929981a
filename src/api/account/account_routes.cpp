#include "api/account/account_routes.hpp"

#include <memory>
#include <optional>
#include <string>

#include "auth/auth_middleware.hpp"
#include "web/paging.hpp"
#include "web/response.hpp"

namespace jox::api::account {
namespace {

void reply(web::Context& ctx, const Answer& answer) { web::Response(ctx, answer.status, answer.message, answer.result); }

std::optional<std::string> user_name_of(const web::Context& ctx) {
    const auto* name = ctx.get_as<std::string>(auth::kUserNameKey);
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

}  // namespace

void account_router(web::RouterGroup& api, db::Database& db) {
    account_router(api, db, AccountOptions{}, auth::auth_middleware());
}

void account_router(web::RouterGroup& api, db::Database& db, AccountOptions options, web::HandlerFunc login_check) {
    auto handlers = std::make_shared<Account>(db, std::move(options));
    web::RouterGroup group = api.group("/account");
    // A route's chain: the login check when the route requires one, then the handler.
    auto open = [](web::HandlerFunc handler) { return web::HandlersChain{std::move(handler)}; };
    auto guarded = [&login_check](web::HandlerFunc handler) { return web::HandlersChain{login_check, std::move(handler)}; };

    group.POST("/register", open([handlers](web::Context& ctx) { reply(ctx, handlers->register_account(ctx.body())); }));
    group.POST("/check_quv_account",
               open([handlers](web::Context& ctx) { reply(ctx, handlers->check_quv_account(ctx.body())); }));
    group.POST("/login", open([handlers](web::Context& ctx) { reply(ctx, handlers->login(ctx.body())); }));
    group.DELETE("/:id", guarded([handlers](web::Context& ctx) {
        reply(ctx, handlers->delete_account_by_id(ctx.param("id")));
    }));
    group.PUT("/:id", guarded([handlers](web::Context& ctx) {
        reply(ctx, handlers->modify_password_by_id(ctx.param("id"), ctx.body()));
    }));
    group.PUT("/modifyPassword", guarded([handlers](web::Context& ctx) {
        reply(ctx, handlers->update_current_account_password(user_name_of(ctx), ctx.body()));
    }));
    group.PATCH("/:id", guarded([handlers](web::Context& ctx) {
        reply(ctx, handlers->update_status_by_id(ctx.param("id")));
    }));
    group.GET("/:id", guarded([handlers](web::Context& ctx) {
        reply(ctx, handlers->get_account_by_id(ctx.param("id")));
    }));
    group.GET("", guarded([handlers](web::Context& ctx) {
        auto page = web::page_texts(ctx);
        reply(ctx, handlers->get_account_page(page.page_number, page.page_size, ctx.default_query("username", "")));
    }));
    group.GET("/info", guarded([handlers](web::Context& ctx) { reply(ctx, handlers->get_account_info(user_name_of(ctx))); }));
    group.GET("/check_user", open([handlers](web::Context& ctx) { reply(ctx, handlers->check_user()); }));
}

}  // namespace jox::api::account

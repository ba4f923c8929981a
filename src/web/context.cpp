/*
 * Carries a request through its steps and gathers the answer. next() moves one shared index over
 * head and then chain, and abort() pushes that index past the end. Query, form, multipart and
 * client address are parsed on first use and kept in the context, so repeated reads cost no second
 * parse.
 */
#include "web/context.hpp"

#include "web/client_ip.hpp"

namespace jox::web {

const std::string Context::kNoRoute;

Context::Context(const net::Request& request, std::span<const HandlerFunc> head, std::span<const HandlerFunc> chain,
                 Params params, const std::string* route)
    : request_(request), head_(head), chain_(chain), params_(std::move(params)), route_(route) {}

std::string Context::param(std::string_view name) const {
    for (const auto& [key, value] : params_)
        if (key == name) return value;
    return {};
}

const FormValues& Context::query_values() const {
    if (!query_cache_) query_cache_ = parse_form_values(request_.query());
    return *query_cache_;
}

std::optional<std::string> Context::query(std::string_view key) const { return first_value(query_values(), key); }

std::string Context::default_query(std::string_view key, std::string_view fallback) const {
    auto value = query(key);
    return value ? *value : std::string(fallback);
}

std::optional<std::string> Context::post_form(std::string_view key) {
    if (!post_form_cache_) {
        std::string type = media_type(request_.headers.value_or("Content-Type", ""));
        if (type == "application/x-www-form-urlencoded") {
            post_form_cache_ = parse_form_values(request_.body);
        } else if (type == "multipart/form-data") {
            // A broken multipart body reads here as an empty form; multipart_form() still returns
            // the cached error.
            auto form = multipart_form();
            post_form_cache_ = form ? (*form)->values : FormValues{};
        } else {
            post_form_cache_ = FormValues{};
        }
    }
    return first_value(*post_form_cache_, key);
}

Result<const MultipartForm*> Context::multipart_form() {
    if (!multipart_cache_) {
        multipart_cache_.emplace(parse_multipart(request_.headers.value_or("Content-Type", ""), request_.body));
    }
    if (!multipart_cache_->ok()) return multipart_cache_->error();
    // The pointer leads into the cache, so it must not outlive the context.
    return &multipart_cache_->value();
}

const std::string& Context::client_ip() const {
    // The qualifier is needed: a plain client_ip would find this member, which takes no argument.
    if (!client_ip_cache_) client_ip_cache_ = web::client_ip(request_);
    return *client_ip_cache_;
}

const std::any* Context::get(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

// Nested calls share index_. With three steps where step 0 calls next(), the inner call runs steps
// 1 and 2 and leaves the index at 3; the outer loop then raises it to 4 and ends, so no step runs
// twice. A step that returns without calling next() does not stop the chain; that takes abort().
void Context::next() {
    ++index_;
    const auto steps = static_cast<std::ptrdiff_t>(head_.size() + chain_.size());
    while (index_ < steps) {
        step(static_cast<std::size_t>(index_))(*this);
        if (is_aborted()) return;
        ++index_;
    }
}

void Context::abort_with_status(int status) {
    response_.status = status;
    written_ = true;
    abort();
}

void Context::write(int status, std::string_view content_type, std::string body) {
    response_.status = status;
    response_.headers.set("Content-Type", std::string(content_type));
    response_.body = std::move(body);
    written_ = true;
}

void Context::reset_answer(int status) {
    response_.status = status;
    response_.headers.erase("Content-Type");
    response_.body.clear();
    written_ = true;
}

}  // namespace jox::web

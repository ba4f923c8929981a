#pragma once
// The routes of one HTTP method: a tree of path segments where a fixed segment is tried before a
// ":name" segment at the same place, so "account/info" wins over "account/:id".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"
#include "web/context.hpp"
#include "web/request_lane.hpp"

namespace jox::web {

struct Route {
    std::string pattern;  // "/api/v1/account/:id"
    HandlersChain chain;  // group middleware, route middleware, handler
    Lane lane = Lane::general;
};

struct RouteMatch {
    const Route* route = nullptr;
    Params params;
};

// Segments of an absolute path: "/a/b" -> {"a","b"}, "/a/" -> {"a",""}, "/" -> {""}.
std::vector<std::string_view> split_path(std::string_view path);

class RouteTree {
public:
    RouteTree();
    ~RouteTree();
    RouteTree(RouteTree&&) noexcept;
    RouteTree& operator=(RouteTree&&) noexcept;

    // Adds a route; an error when the pattern is already taken or names a parameter differently from
    // a route that shares its place (":id" beside ":name").
    Status add(std::string pattern, HandlersChain chain, Lane lane = Lane::general);
    // The route for an unescaped path, with its parameters.
    std::optional<RouteMatch> find(std::string_view path) const;
    // The path with its trailing slash removed or added, when that path has a route.
    std::optional<std::string> trailing_slash_alternative(std::string_view path) const;

    struct Node;  // defined in the source file

private:
    std::unique_ptr<Node> root_;
};

}  // namespace jox::web

/*
 * Stores routes as a tree of path segments and looks paths up in it. add splits a pattern with
 * split_path and creates the missing nodes; find splits a request path the same way and lets match
 * walk the tree, collecting parameters. trailing_slash_alternative runs find again on the path
 * with its last slash toggled.
 */
#include "web/route_tree.hpp"

namespace jox::web {

struct RouteTree::Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> fixed;
    std::string param_name;  // name of the ":name" child, when there is one
    std::unique_ptr<Node> param;
    // Null when the node is only a step toward longer patterns.
    std::unique_ptr<Route> route;
};

namespace {

using Node = RouteTree::Node;

}  // namespace

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

RouteTree::RouteTree() : root_(std::make_unique<Node>()) {}
// Defined here because Node is incomplete in the header, and unique_ptr must see the whole type to
// delete it.
RouteTree::~RouteTree() = default;
RouteTree::RouteTree(RouteTree&&) noexcept = default;
RouteTree& RouteTree::operator=(RouteTree&&) noexcept = default;

Status RouteTree::add(std::string pattern, HandlersChain chain, Lane lane) {
    Node* node = root_.get();
    for (std::string_view segment : split_path(pattern)) {
        // A lone ":" counts as a fixed segment, since it has no name.
        if (segment.size() > 1 && segment.front() == ':') {
            std::string_view name = segment.substr(1);
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->param_name = std::string(name);
            } else if (node->param_name != name) {
                return make_error("route " + pattern + ": parameter :" + std::string(name) +
                                  " conflicts with :" + node->param_name);
            }
            node = node->param.get();
            continue;
        }
        auto it = node->fixed.find(segment);
        if (it == node->fixed.end()) it = node->fixed.emplace(std::string(segment), std::make_unique<Node>()).first;
        node = it->second.get();
    }
    if (node->route) return make_error("route " + pattern + " is registered twice");
    // The loop's segments are views into `pattern`, so it is moved only after the loop has ended.
    node->route = std::make_unique<Route>(Route{std::move(pattern), std::move(chain), lane});
    return {};
}

namespace {

// Depth-first: the fixed child first, then the parameter child (which never takes an empty segment).
const Route* match(const Node& node, const std::vector<std::string_view>& segments, std::size_t i, Params& params) {
    if (i == segments.size()) return node.route.get();
    std::string_view segment = segments[i];
    if (auto it = node.fixed.find(segment); it != node.fixed.end()) {
        // A fixed child that leads nowhere is not final: with "/a/b" and "/:x/c", the path "/a/c"
        // fails under "a" and then matches with x = "a".
        if (const Route* route = match(*it->second, segments, i + 1, params)) return route;
    }
    if (node.param && !segment.empty()) {
        // Pushed before descending and popped when that branch fails, so a match carries only the
        // parameters on its own path.
        params.emplace_back(node.param_name, std::string(segment));
        if (const Route* route = match(*node.param, segments, i + 1, params)) return route;
        params.pop_back();
    }
    return nullptr;
}

}  // namespace

std::optional<RouteMatch> RouteTree::find(std::string_view path) const {
    // split_path would accept a path without its leading slash, so such a path is turned away
    // here.
    if (path.empty() || path.front() != '/') return std::nullopt;
    RouteMatch result;
    result.route = match(*root_, split_path(path), 0, result.params);
    if (!result.route) return std::nullopt;
    return result;
}

std::optional<std::string> RouteTree::trailing_slash_alternative(std::string_view path) const {
    if (path.empty() || path == "/" || path.front() != '/') return std::nullopt;
    std::string other = path.back() == '/' ? std::string(path.substr(0, path.size() - 1)) : std::string(path) + "/";
    if (other.empty()) return std::nullopt;
    if (find(other)) return other;
    return std::nullopt;
}

}  // namespace jox::web

/*
 * Builds one server's route table and answers lookups in it. The constructor checks each row with
 * faultOf and files its index in byPath_ under its path, so a bad table fails at construction and
 * not at a request. Every lookup starts from the path; find then picks the row by method, and rule
 * and uploadFor build on find, while isQuiet needs the path alone. After construction nothing
 * changes, so the pointers handed out stay valid as long as the Router does.
 */
#include "server/Router.h"

#include <stdexcept>

namespace lumvane::server {
namespace {

bool isOpen(RouteAccess access) {
    return access == RouteAccess::anyone || access == RouteAccess::agentOnLoopback;
}

// Why `row` cannot be served; empty when it can.
std::string faultOf(const RouteSpec& row) {
    // An upload counts as having a handler only when its finish is set; the other kinds are
    // callables, tested for being empty.
    const bool hasHandler = std::visit(
        [](const auto& handler) {
            using Handler = std::decay_t<decltype(handler)>;
            if constexpr (std::is_same_v<Handler, std::monostate>)
                return false;
            else if constexpr (std::is_same_v<Handler, UploadDestination>)
                return static_cast<bool>(handler.finish);
            else
                return static_cast<bool>(handler);
        },
        row.handler);
    if (!hasHandler)
        return "has no handler";
    const bool takesOpen = std::holds_alternative<OpenHandler>(row.handler);
    // Only an OpenHandler fits open access, so an upload or upgrade row with the access anyone is
    // refused as well.
    if (takesOpen != isOpen(row.access))
        return "has a handler that does not fit its access";
    return {};
}

}  // namespace

RouteKind RouteSpec::kind() const {
    if (std::holds_alternative<UploadDestination>(handler))
        return RouteKind::upload;
    if (std::holds_alternative<UpgradeHandler>(handler))
        return RouteKind::upgrade;
    return RouteKind::plain;
}

Router::Router(std::vector<RouteSpec> rows) : rows_(std::move(rows)) {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const RouteSpec& row = rows_[index];
        const std::string name = row.method + " " + row.path;
        if (const std::string fault = faultOf(row); !fault.empty())
            throw std::logic_error("the route " + name + " " + fault);
        // byPath_ holds only the earlier rows at this point, so a row cannot find itself; filing
        // it first would make each row look declared twice.
        if (find(row.method, row.path))
            throw std::logic_error("the route " + name + " is declared twice");
        auto& entry = byPath_[row.path];
        // One quiet row silences the path: a quiet GET beside a POST that is not quiet leaves both
        // unlogged.
        entry.quiet = entry.quiet || row.quiet;
        entry.rows.push_back(index);
    }
}

const RouteSpec* Router::find(std::string_view method, std::string_view path) const {
    const auto found = byPath_.find(std::string(path));
    if (found == byPath_.end())
        return nullptr;
    for (const std::size_t index : found->second.rows) {
        if (rows_[index].method == method)
            return &rows_[index];
    }
    return nullptr;
}

std::optional<RouteRule> Router::rule(std::string_view method, std::string_view path) const {
    if (const RouteSpec* route = find(method, path))
        return route->rule();
    return std::nullopt;
}

bool Router::isQuiet(std::string_view path) const {
    const auto found = byPath_.find(std::string(path));
    return found != byPath_.end() && found->second.quiet;
}

const UploadDestination* Router::uploadFor(const http::RequestLine& line) const {
    if (line.method != "POST")
        return nullptr;
    const RouteSpec* route = find(line.method, line.path);
    return route ? std::get_if<UploadDestination>(&route->handler) : nullptr;
}

// Moves the rows out of `more`. A pair declared twice is not noticed here but when the Router is
// built.
void addRoutes(std::vector<RouteSpec>& rows, std::vector<RouteSpec> more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace lumvane::server

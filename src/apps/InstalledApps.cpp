#include "apps/InstalledApps.h"

#include <plist/plist.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "apps/AppLogRoute.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/PlistBounds.h"
#include "exec/Background.h"
#include "http/ReplyJSON.h"
#include "imaging/Image.h"
#include "pageapi/JsonBody.h"
#include "platform/system/AtomicFile.h"
#include "server/ClientConnection.h"
#include "texts/AppsTexts.h"

namespace lumvane::apps {
namespace {

namespace fs = std::filesystem;
using PlistPointer = core::Owned<void, plist_free>;

// The list of strings at dictionary[key].CFBundlePrimaryIcon.CFBundleIconFiles; empty at any
// missing step or value of another type.
std::vector<std::string> iconFiles(plist_t dictionary, const char* key) {
    plist_t icons = plist_dict_get_item(dictionary, key);
    if (icons == nullptr || plist_get_node_type(icons) != PLIST_DICT)
        return {};
    plist_t primary = plist_dict_get_item(icons, "CFBundlePrimaryIcon");
    if (primary == nullptr || plist_get_node_type(primary) != PLIST_DICT)
        return {};
    plist_t files = plist_dict_get_item(primary, "CFBundleIconFiles");
    if (files == nullptr || plist_get_node_type(files) != PLIST_ARRAY)
        return {};
    std::vector<std::string> names;
    for (std::uint32_t index = 0; index < plist_array_get_size(files); ++index) {
        plist_t item = plist_array_get_item(files, index);
        if (plist_get_node_type(item) != PLIST_STRING)
            return {};
        char* value = nullptr;
        plist_get_string_val(item, &value);
        names.emplace_back(value != nullptr ? value : "");
        std::free(value);
    }
    return names;
}

std::optional<std::string> readFile(const fs::path& path) {
    auto bytes = platform::readWholeFile(path.string());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

asio::awaitable<server::Answer> listTask(std::shared_ptr<const AppRouteServices> services,
                                         access::VideoHolder holder, server::ReplyTerms terms) {
    using namespace asio::experimental::awaitable_operators;
    const auto simulator = co_await holderBootedSimulator(services->feeds, holder);
    if (!simulator)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    auto running = [apps = services->apps, udid = simulator->identifier] {
        return apps->runningIdentifiers(udid);
    };
    auto both = co_await (
        services->apps->listInstalled(*simulator) &&
        core::inBackground(services->apps->blocking(), std::move(running), core::BlockingPool::Lane::Tool));
    const auto& [installed, identifiers] = both;
    auto apps = nlohmann::ordered_json::array();
    for (const auto& app : installed) {
        if (app.identifier.ends_with(".xctrunner"))
            continue;
        apps.push_back(nlohmann::ordered_json{{"identifier", app.identifier},
                                              {"name", app.name},
                                              {"version", app.version},
                                              {"isOpen", identifiers.contains(app.identifier)},
                                              {"iconKey", InstalledApps::iconKey(app)}});
    }
    co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"apps", std::move(apps)}}));
}

asio::awaitable<server::Answer> openTask(std::shared_ptr<const AppRouteServices> services,
                                         access::VideoHolder holder, server::ReplyTerms terms,
                                         std::string identifier) {
    const auto simulator = co_await holderBootedSimulator(services->feeds, holder);
    if (!simulator)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    std::optional<OpenApp> app;
    for (auto& installed : co_await services->apps->listInstalled(*simulator)) {
        if (installed.identifier == identifier) {
            app = std::move(installed);
            break;
        }
    }
    if (!app) {
        co_return terms.refusal(http::RefusalReply{
            http::HTTPStatus::notFound, http::WebText::key("server_msg_that_app_no_longer"), {}});
    }
    if (!co_await services->apps->launch(app->identifier, simulator->identifier)) {
        co_return terms.refusal(http::RefusalReply{
            http::HTTPStatus::internalServerError, texts::server_msg_could_not_be_opened(app->name), {}});
    }
    followNow(*services->feeds, *simulator, *app);
    core::log("opened " + app->name + " on " + simulator->name + ": now the open app");
    co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"app", app->name}}));
}

http::Reply iconReply(const server::ReplyTerms& terms, core::Bytes png) {
    std::vector<std::string> lines{"Content-Type: image/png", "Cache-Control: private, max-age=3600"};
    for (auto& line : http::securityHeaderLines(terms.policy))
        lines.push_back(std::move(line));
    lines.push_back("Content-Length: " + std::to_string(png.size()));
    lines.push_back("Connection: keep-alive");
    return http::Reply{http::composeHead(http::HTTPStatus::ok, lines), std::move(png), true};
}

asio::awaitable<server::Answer> iconTask(std::shared_ptr<const AppRouteServices> services,
                                         access::VideoHolder holder, server::ReplyTerms terms,
                                         std::string identifier) {
    const http::RefusalReply noIcon{
        http::HTTPStatus::notFound, http::WebText::key("server_msg_that_app_has_no"), {}};
    const auto simulator = co_await holderBootedSimulator(services->feeds, holder);
    if (!simulator)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    const auto app = co_await services->apps->installedApp(identifier, *simulator);
    if (!app)
        co_return terms.refusal(noIcon);
    auto read = [app = *app] { return InstalledApps::iconPNG(app); };
    auto png = co_await core::inBackground(services->apps->blocking(), std::move(read));
    if (!png)
        co_return terms.refusal(noIcon);
    co_return iconReply(terms, std::move(*png));
}

}  // namespace

server::RouteResult InstalledApps::serveList(const std::shared_ptr<const AppRouteServices>& services,
                                             const server::PageRequest& request,
                                             const server::ClientConnection& connection) {
    return listTask(services, holderOf(request), server::ReplyTerms(connection));
}

server::RouteResult InstalledApps::serveOpen(const std::shared_ptr<const AppRouteServices>& services,
                                             const server::PageRequest& request,
                                             const server::ClientConnection& connection) {
    auto identifier = pageapi::textField(request.body, "identifier");
    if (!identifier)
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    return openTask(services, holderOf(request), server::ReplyTerms(connection), std::move(*identifier));
}

server::RouteResult InstalledApps::serveIcon(const std::shared_ptr<const AppRouteServices>& services,
                                             const server::PageRequest& request,
                                             const server::ClientConnection& connection) {
    auto identifier = request.head.line.queryValue("identifier");
    if (!identifier) {
        return server::refusalFor(
            connection,
            http::RefusalReply{
                http::HTTPStatus::badRequest, http::WebText::key("server_msg_identifier_missing"), {}});
    }
    return iconTask(services, holderOf(request), server::ReplyTerms(connection), std::move(*identifier));
}

std::vector<std::string> InstalledApps::iconNames(const std::string& bundle) {
    std::vector<std::string> names;
    const auto text = readFile(fs::path(bundle) / "Info.plist");
    if (text && core::isWithinPlistBounds(core::asBytes(*text))) {
        plist_t root = nullptr;
        plist_from_memory(text->data(), static_cast<std::uint32_t>(text->size()), &root);
        const PlistPointer owner(root);
        if (root != nullptr && plist_get_node_type(root) == PLIST_DICT) {
            names = iconFiles(root, "CFBundleIcons");
            for (auto& name : iconFiles(root, "CFBundleIcons~ipad"))
                names.push_back(std::move(name));
        }
    }
    if (names.empty())
        names.emplace_back("AppIcon");
    return names;
}

std::optional<core::Bytes> InstalledApps::iconPNG(const OpenApp& app) {
    const auto names = iconNames(app.bundlePath);
    std::vector<std::string> candidates;
    std::error_code error;
    for (fs::directory_iterator entry(app.bundlePath, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.ends_with(".png"))
            continue;
        const bool named = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& prefix) { return name.starts_with(prefix); });
        if (named)
            candidates.push_back(name);
    }
    struct Sized {
        core::Bytes bytes;
        int width = 0;
    };
    std::vector<Sized> sized;
    for (const auto& name : candidates) {
        const fs::path path = fs::path(app.bundlePath) / name;
        const auto length = fs::file_size(path, error);
        if (error || length > static_cast<std::uintmax_t>(kIconFileBytes))
            continue;
        const auto text = readFile(path);
        if (!text)
            continue;
        core::Bytes bytes(text->begin(), text->end());
        const auto size = imaging::readImageSize(bytes);
        if (size && std::int64_t{size->width} * size->height <= imaging::kImagePixelBudget)
            sized.push_back(Sized{std::move(bytes), size->width});
    }
    // The widest first, the first listed among equal widths; a file that fails to decode gives way
    // to the next.
    std::stable_sort(sized.begin(), sized.end(),
                     [](const Sized& a, const Sized& b) { return a.width > b.width; });
    for (const auto& icon : sized) {
        if (const auto image = imaging::decodeImageWithin(icon.bytes, kIconSide))
            return imaging::encodePNG(*image);
    }
    return std::nullopt;
}

std::string InstalledApps::iconKey(const OpenApp& app) {
    const fs::path bundle(app.bundlePath);
    return bundle.parent_path().filename().string() + " " + app.version + " " + app.build;
}

}  // namespace lumvane::apps

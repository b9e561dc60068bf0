/*
 * Answers screenshot requests with PNG pictures, in two forms that share their refusals and
 * headers. The public functions build the reply terms and start a coroutine, which finds the
 * simulator for the request, takes the picture and wraps it in a reply. Having no simulator and
 * failing to take the picture are separate refusals. The two forms differ in the Screenshot call
 * they make and in the one extra header they add.
 */
#include "web/screen/ScreenshotReplies.h"

#include "apps/DownloadName.h"
#include "apps/Screenshot.h"
#include "server/ClientConnection.h"
#include "texts/ScreenTexts.h"

namespace lumvane::web::screen {
namespace {

using Services = std::shared_ptr<const lumvane::apps::ScreenshotServices>;

http::RefusalReply couldNotTake(const simulators::Simulator& simulator) {
    return http::RefusalReply{http::HTTPStatus::internalServerError,
                              texts::server_msg_screenshot_could_not_be(simulator.name), std::nullopt};
}

http::Reply pictureReply(const server::ReplyTerms& terms, core::Bytes png, std::vector<std::string> extra) {
    std::vector<std::string> lines{"Content-Type: image/png", "Cache-Control: no-store"};
    for (auto& line : http::securityHeaderLines(terms.policy))
        lines.push_back(std::move(line));
    for (auto& line : extra)
        lines.push_back(std::move(line));
    // The length has to be read before the bytes are moved into the reply below; afterwards the
    // size would no longer be that of the picture.
    lines.push_back("Content-Length: " + std::to_string(png.size()));
    lines.push_back("Connection: keep-alive");
    return http::Reply{http::composeHead(http::HTTPStatus::ok, lines), std::move(png), true};
}

// Takes its arguments by value because the coroutine outlives the call that starts it: references
// to the caller's request could dangle after the first co_await.
asio::awaitable<server::Answer> downloadTask(Services services, server::PageRequest request,
                                             server::ReplyTerms terms) {
    const auto source = co_await services->source(request);
    if (!source)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    auto shot = co_await lumvane::apps::Screenshot::download(services, *source);
    if (!shot)
        co_return terms.refusal(couldNotTake(source->simulator));
    co_return pictureReply(terms, std::move(shot->png),
                           {lumvane::apps::contentDispositionHeader(shot->fileName)});
}

asio::awaitable<server::Answer> viewTask(Services services, server::PageRequest request,
                                         server::ReplyTerms terms) {
    const auto source = co_await services->source(request);
    if (!source)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    auto shown = co_await lumvane::apps::Screenshot::view(services, *source);
    if (!shown)
        co_return terms.refusal(couldNotTake(source->simulator));
    // A picture 390 wide and 844 high gives "X-Image-Size: 390x844".
    const std::string size =
        "X-Image-Size: " + std::to_string(shown->width) + "x" + std::to_string(shown->height);
    co_return pictureReply(terms, std::move(shown->image), {size});
}

}  // namespace

server::RouteResult screenshotDownload(Services services, const server::PageRequest& request,
                                       const server::ClientConnection& connection) {
    return downloadTask(std::move(services), request, server::ReplyTerms(connection));
}

server::RouteResult screenshotView(Services services, const server::PageRequest& request,
                                   const server::ClientConnection& connection) {
    return viewTask(std::move(services), request, server::ReplyTerms(connection));
}

}  // namespace lumvane::web::screen

/*
 * Reads the text on a simulator's screen and answers it as JSON. readText finds the simulator for
 * the request and packs the screenshot call into a capture function; readScreen runs capture and
 * recognition through input::readScreenText and turns the lines, or their absence, into a reply.
 * Finding no simulator ends the request before a capture is attempted.
 */
#include "web/screen/TextRoute.h"

#include <nlohmann/json.hpp>

#include "http/RefusalReply.h"
#include "http/ReplyJSON.h"
#include "texts/ScreenTexts.h"

namespace lumvane::web::screen {

std::string screenTextJSON(const std::vector<input::ScreenTextLine>& lines) {
    // Starts as an explicit array so that a screen without text answers an empty list; a
    // default-constructed JSON value would be written as null. The ordered type keeps the keys in
    // the order given here.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& line : lines) {
        array.push_back(nlohmann::ordered_json{{"text", line.text},
                                               {"across", line.across},
                                               {"down", line.down},
                                               {"width", line.width},
                                               {"height", line.height}});
    }
    return http::encodeReplyJSON(nlohmann::ordered_json{{"lines", std::move(array)}});
}

asio::awaitable<server::Answer> readScreen(simulators::Simulator simulator, input::ScreenCapture capture,
                                           std::shared_ptr<input::TextRecognizer> recognizer,
                                           core::BlockingPool& blocking, server::ReplyTerms terms) {
    // Copied first because the simulator is moved into the call below, while the failure message
    // still needs its name.
    const std::string name = simulator.name;
    const auto lines = co_await input::readScreenText(std::move(simulator), std::move(capture),
                                                      std::move(recognizer), blocking);
    if (!lines) {
        co_return terms.refusal(http::RefusalReply{http::HTTPStatus::internalServerError,
                                                   texts::server_msg_screen_could_not_be(name),
                                                   std::nullopt});
    }
    co_return terms.json(screenTextJSON(*lines));
}

asio::awaitable<server::Answer> readText(std::shared_ptr<const apps::ScreenshotServices> services,
                                         std::shared_ptr<input::TextRecognizer> recognizer,
                                         server::PageRequest request, server::ReplyTerms terms) {
    auto source = co_await services->source(request);
    if (!source)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    // Owns copies of the services and the source, so it does not refer to this coroutine's locals
    // wherever it is run.
    auto capture = [services, source = *source] { return apps::Screenshot::captureImage(services, source); };
    // The pool is passed by reference out of the services. This frame holds them until the awaited
    // reading has finished, which keeps the borrowed reference valid.
    co_return co_await readScreen(source->simulator, std::move(capture), std::move(recognizer),
                                  *services->blocking, std::move(terms));
}

}  // namespace lumvane::web::screen

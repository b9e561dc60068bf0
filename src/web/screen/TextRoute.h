#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/Screenshot.h"
#include "input/ScreenText.h"
#include "server/PageRequest.h"
#include "server/RouteResult.h"

namespace lumvane::web::screen {

// The JSON reply of the screen text: {"lines": [{"text", "across", "down", "width", "height"}]}.
std::string screenTextJSON(const std::vector<input::ScreenTextLine>& lines);

// Reads the screen of `simulator`, captured by `capture` (none when it cannot be taken), and
// answers the reading, or 500 "server_msg_screen_could_not_be" when the capture or the recognition
// fails. `blocking` is borrowed and must outlive the call.
asio::awaitable<server::Answer> readScreen(simulators::Simulator simulator, input::ScreenCapture capture,
                                           std::shared_ptr<input::TextRecognizer> recognizer,
                                           core::BlockingPool& blocking, server::ReplyTerms terms);

// "GET /api/text": the text on the screen of the holder's simulator, read by `recognizer`; 409
// "noSimulator" when the holder sees none.
asio::awaitable<server::Answer> readText(std::shared_ptr<const apps::ScreenshotServices> services,
                                         std::shared_ptr<input::TextRecognizer> recognizer,
                                         server::PageRequest request, server::ReplyTerms terms);

}  // namespace lumvane::web::screen

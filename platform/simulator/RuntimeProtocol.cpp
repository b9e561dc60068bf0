/*
 * Turns a reply or an error text into one line of JSON; dump() escapes newlines inside strings.
 */
#include "platform/simulator/RuntimeProtocol.h"

namespace lumvane::platform::protocol {

std::string successLine(Json reply) {
    Json line = {{"ok", true}};
    line.update(std::move(reply));
    return line.dump();
}

std::string failureLine(std::string_view error) {
    return Json{{"ok", false}, {"error", error}}.dump();
}

}  // namespace lumvane::platform::protocol

/*
 * Turns tree reads into reply values and then JSON. make() splits an answer into a snapshot or a
 * refusal, pairElements() converts a snapshot's elements through Element::make, and json() writes
 * the finished reply. Optional fields link the last two steps: what the conversion leaves empty,
 * json() leaves out as a key.
 */
#include "input/TreeReply.h"

#include <cassert>
#include <nlohmann/json.hpp>

namespace lumvane::input {
namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

std::variant<TreeSnapshot, InputRefusal> TreeReply::make(const TreeAnswer& answer) {
    switch (answer.kind) {
        case TreeAnswer::Kind::read:
            return answer.snapshot;
        case TreeAnswer::Kind::appWithoutElements:
            return InputRefusal{InputRefusal::Kind::reopenApp, {}};
        case TreeAnswer::Kind::noAnswer:
            break;
    }
    // Reached by noAnswer through its break. The switch has no default label, so compilers can
    // warn when a new kind is not handled.
    return InputRefusal{InputRefusal::Kind::noTree, {}};
}

// Coordinates become whole numbers here, so an x of 10.5 is sent as 11. The flags are set only in
// their unusual state: an enabled element without focus carries neither.
TreeReply::Element TreeReply::Element::make(const TreeElement& element, std::string ref) {
    return Element{
        .ref = std::move(ref),
        .role = element.role,
        .label = nonEmpty(element.label),
        .value = nonEmpty(element.value),
        .identifier = nonEmpty(element.identifier),
        .frame = {roundedCoordinate(element.frame.x), roundedCoordinate(element.frame.y),
                  roundedCoordinate(element.frame.width), roundedCoordinate(element.frame.height)},
        .depth = element.depth,
        .isEnabled = element.isEnabled ? std::nullopt : std::optional(false),
        .isFocused = element.isFocused ? std::optional(true) : std::nullopt,
    };
}

std::vector<TreeReply::Element> TreeReply::pairElements(const std::vector<TreeElement>& elements,
                                                        const std::vector<std::string>& refs) {
    assert(elements.size() == refs.size());  // ElementRefs::refs gives one reference per element
    std::vector<Element> paired;
    paired.reserve(elements.size());
    // Both sizes bound the loop because assert vanishes in builds with NDEBUG; three elements with
    // two references then give two pairs instead of a read past the end.
    for (std::size_t i = 0; i < elements.size() && i < refs.size(); ++i)
        paired.push_back(Element::make(elements[i], refs[i]));
    return paired;
}

nlohmann::ordered_json TreeReply::json() const {
    // ordered_json keeps insertion order, so the order of the statements in this method is the
    // order of the keys in the reply.
    nlohmann::ordered_json appJSON{{"name", app.name}, {"processID", app.processID}};
    if (app.identifier)
        appJSON["identifier"] = *app.identifier;
    // Made an array explicitly, so a tree without elements is written as [] and not as null.
    auto list = nlohmann::ordered_json::array();
    for (const Element& element : elements) {
        nlohmann::ordered_json item{{"ref", element.ref}, {"role", element.role}};
        if (element.label)
            item["label"] = *element.label;
        if (element.value)
            item["value"] = *element.value;
        if (element.identifier)
            item["identifier"] = *element.identifier;
        item["frame"] = nlohmann::ordered_json{{"across", element.frame.across},
                                               {"down", element.frame.down},
                                               {"width", element.frame.width},
                                               {"height", element.frame.height}};
        item["depth"] = element.depth;
        if (element.isEnabled)
            item["isEnabled"] = *element.isEnabled;
        if (element.isFocused)
            item["isFocused"] = *element.isFocused;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json body{{"app", std::move(appJSON)}, {"elements", std::move(list)}};
    if (isTruncated)
        body["isTruncated"] = *isTruncated;
    return body;
}

}  // namespace lumvane::input

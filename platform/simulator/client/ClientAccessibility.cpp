// The client library's accessibility: the device's request channel and the translator that
// presents the app in front as elements. A tree is asked of the device once, as one request
// through the bridge, and every element's attributes are then answered from that one reading, so
// that all the elements of a read belong to the same moment of the screen.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/simulator/SimulatorClient.h"
#include "platform/simulator/client/ServiceCalls.h"

namespace protocol = lumvane::platform::protocol;
using lumvane::platform::client::ask;
using lumvane::platform::client::copyText;
using Tree = protocol::AccessibilityTreeReply;

struct lvsim_ax_request {
    uint32_t display;
};

struct lvsim_ax_response {
    std::shared_ptr<const Tree> tree;  // none: the empty response
};

struct lvsim_ax_translator {
    std::mutex mutex;
    lvsim_ax_bridge bridge = nullptr;  // Guarded by mutex.
    void* context = nullptr;           // Guarded by mutex.
    bool supportsTokens = false;       // Guarded by mutex.
};

// The app (no element) or one of its elements, in one reading of the tree. One thread at a time.
struct lvsim_ax_translation {
    std::shared_ptr<const Tree> tree;
    std::optional<uint32_t> element;
    std::string token;
};

struct lvsim_ax_element {
    lvsim_ax_translation translation;
};

struct lvsim_ax_attributes {
    lvsim_ax_translation of;
    std::vector<std::string> names;  // the names asked for; others read as absent
};

namespace {

struct ResponseDelivery {
    void (*completion)(void*, lvsim_ax_response*);
    void* context;
    lvsim_ax_response* response;
};

void deliverResponse(void* argument) {
    std::unique_ptr<ResponseDelivery> delivery(static_cast<ResponseDelivery*>(argument));
    delivery->completion(delivery->context, delivery->response);
}

const protocol::AxElement* elementOf(const lvsim_ax_translation& translation) {
    if (!translation.tree || !translation.element ||
        *translation.element >= translation.tree->elements.size())
        return nullptr;
    return &translation.tree->elements[*translation.element];
}

lvsim_ax_rect rectOf(const protocol::AxRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

void setString(lvsim_ax_value& value, const std::optional<std::string>& text) {
    if (text) {
        value.kind = LVSIM_AX_STRING;
        value.string = text->c_str();
    }
}

// The elements an attribute names: the children, or the focused element of the app.
std::vector<uint32_t> elementsNamed(const lvsim_ax_translation& of, std::string_view name) {
    if (!of.tree)
        return {};
    const protocol::AxElement* element = elementOf(of);
    if (name == "AXChildren")
        return element != nullptr ? element->children
                                  : (of.element ? std::vector<uint32_t>{} : of.tree->roots);
    if (name == "AXFocusedUIElement" && !of.element && of.tree->focused)
        return {*of.tree->focused};
    return {};
}

void readValue(const lvsim_ax_translation& of, std::string_view name, lvsim_ax_value& value) {
    value = lvsim_ax_value{LVSIM_AX_ABSENT, nullptr, 0, {0, 0, 0, 0}, 0};
    if (!of.tree)
        return;
    if (name == "AXChildren") {
        value.kind = LVSIM_AX_ELEMENTS;
        value.count = elementsNamed(of, name).size();
        return;
    }
    if (name == "AXFocusedUIElement") {
        if (!elementsNamed(of, name).empty()) {
            value.kind = LVSIM_AX_ELEMENT;
            value.count = 1;
        }
        return;
    }
    const protocol::AxElement* element = elementOf(of);
    if (element == nullptr) {
        if (of.element)
            return;
        // The app.
        if (name == "AXDescription") {
            value.kind = LVSIM_AX_STRING;
            value.string = of.tree->appName.c_str();
        } else if (name == "AXFrame") {
            value.kind = LVSIM_AX_RECT;
            value.rect = rectOf(of.tree->appFrame);
        }
        return;
    }
    if (name == "AXRole") {
        value.kind = LVSIM_AX_STRING;
        value.string = element->role.c_str();
    } else if (name == "AXSubrole") {
        setString(value, element->subrole);
    } else if (name == "AXDescription") {
        setString(value, element->label);
    } else if (name == "AXValue") {
        setString(value, element->value);
    } else if (name == "AXIdentifier") {
        setString(value, element->identifier);
    } else if (name == "AXFrame") {
        value.kind = LVSIM_AX_RECT;
        value.rect = rectOf(element->frame);
    } else if (name == "AXEnabled") {
        value.kind = LVSIM_AX_NUMBER;
        value.number = element->enabled ? 1 : 0;
    }
}

}  // namespace

LVSIM_EXPORT int lvsim_device_accessibility_token(lvsim_device* device, char* token, size_t capacity) {
    if (device == nullptr)
        return 0;
    const auto reply = ask<protocol::Device>({device->udid});
    return reply && copyText(reply->translationToken, token, capacity) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_device_send_accessibility_request_async(lvsim_device* device,
                                                               const lvsim_ax_request* request,
                                                               lvsim_executor executor, void* queue,
                                                               void (*completion)(void*, lvsim_ax_response*),
                                                               void* context) {
    if (device == nullptr || request == nullptr || executor == nullptr || completion == nullptr)
        return 0;
    // The answer comes on a thread of its own, so a device that is slow to answer holds up no one;
    // a caller that stopped waiting still gets (and releases) it later.
    auto work = [udid = device->udid, display = request->display, executor, queue, completion, context] {
        auto reply = ask<protocol::AccessibilityTree>({udid, display});
        auto* response =
            new lvsim_ax_response{reply ? std::make_shared<const Tree>(std::move(*reply)) : nullptr};
        executor(queue, &deliverResponse, new ResponseDelivery{completion, context, response});
    };
    // Detached, as a system framework's own queue would answer: the answer may come after its
    // caller stopped waiting and its owner has gone. The thread ends within the answer's time limit
    // and touches only its own copies, the client's connection pool (never destroyed), and the
    // caller's executor function and context, kept on the heap until the completion releases it.
    std::thread(std::move(work)).detach();
    return 1;
}

LVSIM_EXPORT lvsim_ax_response* lvsim_ax_response_empty(void) {
    return new lvsim_ax_response{};
}

LVSIM_EXPORT void lvsim_ax_response_release(lvsim_ax_response* response) {
    delete response;
}

LVSIM_EXPORT lvsim_ax_translator* lvsim_ax_translator_shared(void) {
    // Never destroyed: bridges may still be called while the process exits.
    static auto* translator = new lvsim_ax_translator;
    return translator;
}

LVSIM_EXPORT void lvsim_ax_translator_set_bridge_token_delegate(lvsim_ax_translator* translator,
                                                                lvsim_ax_bridge bridge, void* context) {
    if (translator == nullptr)
        return;
    std::scoped_lock lock(translator->mutex);
    translator->bridge = bridge;
    translator->context = context;
}

LVSIM_EXPORT void lvsim_ax_translator_set_supports_delegate_tokens(lvsim_ax_translator* translator,
                                                                   int supports) {
    if (translator == nullptr)
        return;
    std::scoped_lock lock(translator->mutex);
    translator->supportsTokens = supports != 0;
}

LVSIM_EXPORT lvsim_ax_translation* lvsim_ax_translator_frontmost_application(lvsim_ax_translator* translator,
                                                                             uint32_t displayId,
                                                                             const char* token) {
    if (translator == nullptr || token == nullptr)
        return nullptr;
    lvsim_ax_bridge bridge = nullptr;
    void* context = nullptr;
    {
        std::scoped_lock lock(translator->mutex);
        if (!translator->supportsTokens)
            return nullptr;
        bridge = translator->bridge;
        context = translator->context;
    }
    if (bridge == nullptr)
        return nullptr;
    lvsim_ax_request request{displayId};
    const std::unique_ptr<lvsim_ax_response> response(bridge(context, token, &request));
    if (!response || !response->tree)
        return nullptr;
    return new lvsim_ax_translation{response->tree, std::nullopt, token};
}

LVSIM_EXPORT lvsim_ax_element* lvsim_ax_translator_platform_element(lvsim_ax_translator* translator,
                                                                    const lvsim_ax_translation* translation) {
    if (translator == nullptr || translation == nullptr)
        return nullptr;
    return new lvsim_ax_element{*translation};
}

LVSIM_EXPORT void lvsim_ax_translation_release(lvsim_ax_translation* translation) {
    delete translation;
}

LVSIM_EXPORT int lvsim_ax_translation_pid(const lvsim_ax_translation* translation, int32_t* pid) {
    if (translation == nullptr || !translation->tree || pid == nullptr)
        return 0;
    *pid = translation->tree->pid;
    return 1;
}

LVSIM_EXPORT int lvsim_ax_translation_object_id(const lvsim_ax_translation* translation, uint64_t* objectId) {
    if (translation == nullptr || !translation->tree || objectId == nullptr)
        return 0;
    const protocol::AxElement* element = elementOf(*translation);
    if (translation->element && element == nullptr)
        return 0;
    *objectId = element != nullptr ? element->objectId : 0;  // the app is object 0 of its process
    return 1;
}

LVSIM_EXPORT int lvsim_ax_translation_bridge_token(const lvsim_ax_translation* translation, char* token,
                                                   size_t capacity) {
    if (translation == nullptr || translation->token.empty())
        return 0;
    return copyText(translation->token, token, capacity) ? 1 : 0;
}

LVSIM_EXPORT void lvsim_ax_translation_set_bridge_token(lvsim_ax_translation* translation,
                                                        const char* token) {
    if (translation != nullptr)
        translation->token = token != nullptr ? token : "";
}

LVSIM_EXPORT void lvsim_ax_element_release(lvsim_ax_element* element) {
    delete element;
}

LVSIM_EXPORT lvsim_ax_translation* lvsim_ax_element_translation(lvsim_ax_element* element) {
    return element != nullptr ? &element->translation : nullptr;
}

LVSIM_EXPORT lvsim_ax_attributes* lvsim_ax_element_multiple_attributes(lvsim_ax_element* element,
                                                                       const char* const* names,
                                                                       size_t count) {
    if (element == nullptr)
        return nullptr;
    auto* attributes = new lvsim_ax_attributes{element->translation, {}};
    for (size_t i = 0; names != nullptr && i < count; ++i) {
        if (names[i] != nullptr)
            attributes->names.emplace_back(names[i]);
    }
    return attributes;
}

LVSIM_EXPORT lvsim_ax_attributes* lvsim_ax_element_attribute_value(lvsim_ax_element* element,
                                                                   const char* name) {
    return lvsim_ax_element_multiple_attributes(element, &name, 1);
}

LVSIM_EXPORT void lvsim_ax_attributes_value(const lvsim_ax_attributes* attributes, const char* name,
                                            lvsim_ax_value* value) {
    if (value == nullptr)
        return;
    *value = lvsim_ax_value{LVSIM_AX_ABSENT, nullptr, 0, {0, 0, 0, 0}, 0};
    if (attributes == nullptr || name == nullptr)
        return;
    for (const auto& asked : attributes->names) {
        if (asked == name) {
            readValue(attributes->of, name, *value);
            return;
        }
    }
}

LVSIM_EXPORT lvsim_ax_element* lvsim_ax_attributes_element(const lvsim_ax_attributes* attributes,
                                                           const char* name, size_t index) {
    if (attributes == nullptr || name == nullptr)
        return nullptr;
    bool asked = false;
    for (const auto& entry : attributes->names)
        asked = asked || entry == name;
    const auto elements = asked ? elementsNamed(attributes->of, name) : std::vector<uint32_t>{};
    if (index >= elements.size())
        return nullptr;
    return new lvsim_ax_element{
        lvsim_ax_translation{attributes->of.tree, elements[index], attributes->of.token}};
}

LVSIM_EXPORT void lvsim_ax_attributes_release(lvsim_ax_attributes* attributes) {
    delete attributes;
}

/*
 * Copies the frontmost app's accessibility tree into plain strings and numbers, so a WalkedTree
 * stays usable after the client's objects are released. Constructing an AccessibilityWalk hooks
 * its bridge into the shared translator, and the requests made during read come back through that
 * bridge, which blocks until the device answers. The app itself fills the head of the tree; its
 * descendants pass through a queue into one flat list. The walk releases the attribute sets and
 * elements it takes once their contents are copied.
 */
#pragma once

// Reads a device's accessibility tree through the client library the way its users do: the
// device's token, a bridge that sends each request to the device and waits up to 4 s for the
// answer, the translator's app element, then one multiple-attributes call per element,
// breadth-first. For tests and benchmarks of the runtime.
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/simulator/SimulatorClient.h"

namespace lumvane::platform {

// The optional members keep an attribute that did not come as a string apart from an empty one,
// while role and subrole turn both into an empty string. The app's direct children have depth 1.
struct WalkedElement {
    std::int32_t pid = 0;
    std::uint64_t objectId = 0;
    std::string role;
    std::string subrole;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> identifier;
    lvsim_ax_rect frame{};
    bool enabled = true;
    int depth = 0;
    bool focused = false;
};

struct WalkedTree {
    std::string appName;
    std::int32_t pid = 0;
    lvsim_ax_rect appFrame{};
    std::vector<WalkedElement> elements;

    // The first match in breadth-first order, so the shallowest wins when several share role and
    // label. An element without a label does not match even an empty `label`, because an empty
    // optional differs from any string. The pointer leads into elements and is valid only while
    // that vector is unchanged.
    const WalkedElement* find(const std::string& role, const std::string& label) const {
        for (const auto& element : elements) {
            if (element.role == role && element.label == label)
                return &element;
        }
        return nullptr;
    }
};

// `Api` has a member per client function, named after it (looked up with dlsym).
template <typename Api>
class AccessibilityWalk {
  public:
    // The bridge gets `this` back as its context, so the walk must stay alive and at the same
    // address while the translator can send requests. The api and the device are not owned.
    AccessibilityWalk(const Api& api, lvsim_device* device) : api_(api), device_(device) {
        api_.lvsim_ax_translator_set_bridge_token_delegate(api_.lvsim_ax_translator_shared(), &bridge, this);
        api_.lvsim_ax_translator_set_supports_delegate_tokens(api_.lvsim_ax_translator_shared(), 1);
    }

    // The tree, or nothing when the device did not answer in time.
    std::optional<WalkedTree> read() {
        char token[128];
        if (api_.lvsim_device_accessibility_token(device_, token, sizeof token) != 1)
            return std::nullopt;
        lvsim_ax_translation* app =
            api_.lvsim_ax_translator_frontmost_application(api_.lvsim_ax_translator_shared(), 0, token);
        if (app == nullptr)
            return std::nullopt;
        lvsim_ax_element* appElement =
            api_.lvsim_ax_translator_platform_element(api_.lvsim_ax_translator_shared(), app);
        api_.lvsim_ax_translation_release(app);
        WalkedTree tree;
        const char* appNames[] = {"AXDescription", "AXFrame", "AXChildren"};
        lvsim_ax_attributes* attributes = api_.lvsim_ax_element_multiple_attributes(appElement, appNames, 3);
        lvsim_ax_value value;
        api_.lvsim_ax_attributes_value(attributes, "AXDescription", &value);
        tree.appName = value.kind == LVSIM_AX_STRING ? value.string : "";
        api_.lvsim_ax_attributes_value(attributes, "AXFrame", &value);
        tree.appFrame = value.rect;
        api_.lvsim_ax_translation_pid(api_.lvsim_ax_element_translation(appElement), &tree.pid);
        std::deque<std::pair<lvsim_ax_element*, int>> queue;
        takeChildren(attributes, 1, queue);
        api_.lvsim_ax_attributes_release(attributes);
        // Stays empty when the app gives no focused element or that element has no object id. An
        // empty optional equals no number, so then nothing is marked as focused, not even an
        // element whose objectId is still 0.
        std::optional<std::uint64_t> focused;
        lvsim_ax_attributes* focus = api_.lvsim_ax_element_attribute_value(appElement, "AXFocusedUIElement");
        if (lvsim_ax_element* element = api_.lvsim_ax_attributes_element(focus, "AXFocusedUIElement", 0)) {
            std::uint64_t id = 0;
            if (api_.lvsim_ax_translation_object_id(api_.lvsim_ax_element_translation(element), &id) == 1)
                focused = id;
            api_.lvsim_ax_element_release(element);
        }
        api_.lvsim_ax_attributes_release(focus);
        api_.lvsim_ax_element_release(appElement);
        const char* names[] = {"AXRole",       "AXSubrole", "AXDescription", "AXValue",
                               "AXIdentifier", "AXFrame",   "AXEnabled",     "AXChildren"};
        // Each round takes the oldest element and puts its children at the back, so one level
        // comes out before the next: with children A and B, and C below A, the order is A, B, C
        // with depths 1, 1, 2.
        while (!queue.empty()) {
            auto [element, depth] = queue.front();
            queue.pop_front();
            lvsim_ax_attributes* asked = api_.lvsim_ax_element_multiple_attributes(element, names, 8);
            WalkedElement walked;
            walked.depth = depth;
            lvsim_ax_translation* translation = api_.lvsim_ax_element_translation(element);
            api_.lvsim_ax_translation_pid(translation, &walked.pid);
            api_.lvsim_ax_translation_object_id(translation, &walked.objectId);
            walked.role = text(asked, "AXRole").value_or("");
            walked.subrole = text(asked, "AXSubrole").value_or("");
            walked.label = text(asked, "AXDescription");
            walked.value = text(asked, "AXValue");
            walked.identifier = text(asked, "AXIdentifier");
            api_.lvsim_ax_attributes_value(asked, "AXFrame", &value);
            walked.frame = value.rect;
            api_.lvsim_ax_attributes_value(asked, "AXEnabled", &value);
            // Only an explicit number 0 disables; an AXEnabled that is absent or of another kind
            // counts as enabled.
            walked.enabled = value.kind != LVSIM_AX_NUMBER || value.number != 0;
            walked.focused = focused == walked.objectId;
            tree.elements.push_back(std::move(walked));
            // The children are read out of `asked`, so this has to come before its release. The
            // queue holds each child until its own round releases it.
            takeChildren(asked, depth + 1, queue);
            api_.lvsim_ax_attributes_release(asked);
            api_.lvsim_ax_element_release(element);
        }
        return tree;
    }

  private:
    std::optional<std::string> text(lvsim_ax_attributes* attributes, const char* name) {
        lvsim_ax_value value;
        api_.lvsim_ax_attributes_value(attributes, name, &value);
        if (value.kind != LVSIM_AX_STRING)
            return std::nullopt;
        return std::string(value.string);
    }

    void takeChildren(lvsim_ax_attributes* attributes, int depth,
                      std::deque<std::pair<lvsim_ax_element*, int>>& queue) {
        lvsim_ax_value value;
        api_.lvsim_ax_attributes_value(attributes, "AXChildren", &value);
        for (size_t i = 0; value.kind == LVSIM_AX_ELEMENTS && i < value.count; ++i)
            queue.emplace_back(api_.lvsim_ax_attributes_element(attributes, "AXChildren", i), depth);
    }

    // The bridge: the request goes to the device, and the answer is awaited for 4 s at the most.
    static lvsim_ax_response* bridge(void* context, const char*, lvsim_ax_request* request) {
        auto* self = static_cast<AccessibilityWalk*>(context);
        auto answer = std::make_shared<std::promise<lvsim_ax_response*>>();
        auto future = answer->get_future();
        // A second shared_ptr on the heap travels through the C callback as a plain pointer. It
        // keeps the promise alive after this call has given up, so an answer later than 4 s still
        // has something to set.
        auto* held = new std::shared_ptr<std::promise<lvsim_ax_response*>>(answer);
        const auto runNow = [](void*, lvsim_work work, void* argument) { work(argument); };
        const auto completion = [](void* held, lvsim_ax_response* response) {
            // Takes over the heap copy and frees it when the callback ends, so the completion may
            // run only once per request.
            std::unique_ptr<std::shared_ptr<std::promise<lvsim_ax_response*>>> owner(
                static_cast<std::shared_ptr<std::promise<lvsim_ax_response*>>*>(held));
            (*owner)->set_value(response);
        };
        if (self->api_.lvsim_device_send_accessibility_request_async(self->device_, request, runNow, nullptr,
                                                                     completion, held) != 1) {
            delete held;
            return nullptr;
        }
        if (future.wait_for(std::chrono::seconds(4)) != std::future_status::ready)
            return nullptr;  // the late answer is dropped with the promise
        return future.get();
    }

    const Api& api_;
    lvsim_device* device_;
};

}  // namespace lumvane::platform

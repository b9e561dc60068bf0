/*
 * Reads accessibility elements of simulated devices through a translation framework opened at run
 * time. sharedTranslator installs one callback for the process; frontmostApp yields the first
 * element under a token, and child elements carry that token on. When the translator asks its
 * delegate, the callback picks a live bridge by token, and that bridge sends the request to the
 * device and blocks until the answer or the time-out. A token therefore has to be registered with
 * a bridge before its elements are read, or its questions are answered empty and the token counts
 * as failing.
 */
#include "input/TranslationBridge.h"

#include <condition_variable>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/simulator/SimulatorClient.h"
#include "simulators/ClientLibrary.h"

namespace lumvane::input {
namespace {

constexpr const char* kTranslationFramework =
    "/System/Library/PrivateFrameworks/AccessibilityPlatformTranslation.framework/"
    "AccessibilityPlatformTranslation";

// The translator's operations, each looked up by name in the translation framework.
struct AxFunctions {
// The same function list is expanded twice, here into null pointers and in load() into lookups, so
// the two can't drift apart. decltype only takes the function's type and needs no symbol at link
// time.
#define LUMVANE_AX_MEMBER(name) decltype(&::name) name = nullptr;
    LVSIM_ACCESSIBILITY_FUNCTIONS(LUMVANE_AX_MEMBER)
#undef LUMVANE_AX_MEMBER

    // All of them, or none when the framework or one of them is missing.
    static std::shared_ptr<const AxFunctions> load() {
        // The framework is opened once and never closed.
        static simulators::ClientLibrary::Slot slot(kTranslationFramework);
        const auto library = slot.get();
        if (!library->isOpen())
            return nullptr;
        auto functions = std::make_shared<AxFunctions>();
        bool complete = true;
// `#name` makes the lookup string from the member's own name. Once one lookup fails, `complete`
// stays false and the whole table is dropped, so holders of a table need no null checks on its
// entries.
#define LUMVANE_AX_LOOKUP(name)                                    \
    functions->name = library->function<decltype(&::name)>(#name); \
    complete = complete && functions->name != nullptr;
        LVSIM_ACCESSIBILITY_FUNCTIONS(LUMVANE_AX_LOOKUP)
#undef LUMVANE_AX_LOOKUP
        return complete ? functions : nullptr;
    }
};

// The first call loads, and its result is kept even when it is null, so a failed load isn't tried
// again in this process.
std::shared_ptr<const AxFunctions> axFunctions() {
    static const std::shared_ptr<const AxFunctions> functions = AxFunctions::load();
    return functions;
}

// `read` fills the buffer and returns 1 on success. strnlen keeps the length within 512 bytes even
// if no terminator was written.
template <typename Read>
std::optional<std::string> copiedText(Read read) {
    char buffer[512] = {};
    if (read(buffer, sizeof buffer) != 1)
        return std::nullopt;
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

// Accepts a null translation, so callers can pass a getter's result straight in. Both the process
// and the object number must be readable; one without the other gives none.
std::optional<ElementIdentity> translationIdentity(const AxFunctions& ax,
                                                   const lvsim_ax_translation* translation) {
    std::int32_t pid = 0;
    std::uint64_t objectID = 0;
    if (translation == nullptr || ax.lvsim_ax_translation_pid(translation, &pid) != 1 ||
        ax.lvsim_ax_translation_object_id(translation, &objectID) != 1)
        return std::nullopt;
    return ElementIdentity{pid, objectID};
}

// One element of the runtime's translator; its questions go out with the read's token.
class RuntimeElement final : public PlatformElement {
  public:
    // Takes ownership of `element`, which the destructor releases exactly once; a copy would
    // release it again, hence the deleted copy operations. The shared table keeps the release
    // function reachable for as long as the element lives.
    RuntimeElement(std::shared_ptr<const AxFunctions> ax, lvsim_ax_element* element, std::string token)
        : ax_(std::move(ax)), element_(element), token_(std::move(token)) {}
    ~RuntimeElement() override { ax_->lvsim_ax_element_release(element_); }
    RuntimeElement(const RuntimeElement&) = delete;
    RuntimeElement& operator=(const RuntimeElement&) = delete;

    AttributeMap attributes(const std::vector<std::string>& names) override {
        // Comes before the question, because the delegate finds the bridge by the translation's
        // token.
        ensureBridgeToken();
        // These pointers borrow from `names`, which outlives the call below.
        std::vector<const char*> raw;
        raw.reserve(names.size());
        for (const auto& name : names)
            raw.push_back(name.c_str());
        lvsim_ax_attributes* attributes =
            ax_->lvsim_ax_element_multiple_attributes(element_, raw.data(), raw.size());
        AttributeMap values;
        if (attributes == nullptr)
            return values;
        // Attributes without a usable value are left out of the map, so a caller sees a missing
        // key rather than an empty value.
        for (const auto& name : names) {
            if (auto value = read(attributes, name); !std::holds_alternative<std::monostate>(value))
                values.emplace(name, std::move(value));
        }
        // Comes last, since read() takes its strings and child elements out of this object.
        ax_->lvsim_ax_attributes_release(attributes);
        return values;
    }

    std::optional<ElementIdentity> identity() override {
        return translationIdentity(*ax_, ax_->lvsim_ax_element_translation(element_));
    }

    std::optional<ElementIdentity> focusedIdentity() override {
        lvsim_ax_attributes* attributes =
            ax_->lvsim_ax_element_attribute_value(element_, "AXFocusedUIElement");
        if (attributes == nullptr)
            return std::nullopt;
        std::optional<ElementIdentity> identity;
        if (lvsim_ax_element* focused =
                ax_->lvsim_ax_attributes_element(attributes, "AXFocusedUIElement", 0)) {
            // The temporary takes over `focused` and releases it at the end of the statement,
            // after the identity was read.
            identity = RuntimeElement(ax_, focused, token_).identity();
        }
        ax_->lvsim_ax_attributes_release(attributes);
        return identity;
    }

  private:
    void ensureBridgeToken() {
        lvsim_ax_translation* translation = ax_->lvsim_ax_element_translation(element_);
        if (translation == nullptr)
            return;
        auto current = copiedText([&](char* buffer, std::size_t capacity) {
            return ax_->lvsim_ax_translation_bridge_token(translation, buffer, capacity);
        });
        // A token that couldn't be read is none, which also differs from `token_`, so it is set in
        // that case too.
        if (current != token_)
            ax_->lvsim_ax_translation_set_bridge_token(translation, token_.c_str());
    }

    AttributeValue read(const lvsim_ax_attributes* attributes, const std::string& name) const {
        lvsim_ax_value value{};
        ax_->lvsim_ax_attributes_value(attributes, name.c_str(), &value);
        switch (value.kind) {
            case LVSIM_AX_STRING:
                // A null string becomes the empty value, which attributes() drops; an empty string
                // is kept.
                return value.string != nullptr ? AttributeValue(std::string(value.string)) : AttributeValue();
            case LVSIM_AX_NUMBER:
                return value.number;
            case LVSIM_AX_RECT:
                return ElementFrame{value.rect.x, value.rect.y, value.rect.width, value.rect.height};
            case LVSIM_AX_ELEMENTS: {
                std::vector<PlatformElementRef> elements;
                elements.reserve(value.count);
                for (std::size_t i = 0; i < value.count; ++i) {
                    // Null children are skipped, so the list can be shorter than `count`. Each
                    // child gets this element's token, which leads its questions to the same
                    // bridge.
                    if (lvsim_ax_element* child =
                            ax_->lvsim_ax_attributes_element(attributes, name.c_str(), i))
                        elements.push_back(std::make_shared<RuntimeElement>(ax_, child, token_));
                }
                return elements;
            }
            default:
                return {};
        }
    }

    const std::shared_ptr<const AxFunctions> ax_;
    lvsim_ax_element* const element_;
    const std::string token_;
};

// The bridges alive in the process, newest last: the translator's delegate, like the translator,
// is one for the process. Each bridge's state stays with its owner.
struct LiveBridges {
    std::mutex mutex;
    std::vector<std::weak_ptr<TranslationBridge>> bridges;  // Guarded by mutex.

    static LiveBridges& process() {
        // Never destroyed: the translator may ask its delegate while the process exits.
        static auto* const live = new LiveBridges();
        return *live;
    }
    void add(const std::shared_ptr<TranslationBridge>& bridge) {
        std::scoped_lock lock(mutex);
        // Dropping expired entries at each addition keeps the list from growing with bridges that
        // are gone.
        std::erase_if(bridges, [](const auto& held) { return held.expired(); });
        bridges.push_back(bridge);
    }
    // The bridge that registered `token`, else the newest; null when none lives.
    std::shared_ptr<TranslationBridge> bridgeFor(const char* token) {
        // Strong references are collected under the lock and used after it. hasToken takes the
        // bridge's own mutex, so the two locks are never nested, and a bridge whose last reference
        // ends here is destroyed outside the list's lock.
        std::vector<std::shared_ptr<TranslationBridge>> alive;
        {
            std::scoped_lock lock(mutex);
            for (const auto& held : bridges) {
                if (auto bridge = held.lock())
                    alive.push_back(std::move(bridge));
            }
        }
        if (token != nullptr) {
            // Goes from newest to oldest, so the later bridge wins when two have registered the
            // same token.
            for (auto bridge = alive.rbegin(); bridge != alive.rend(); ++bridge) {
                if ((*bridge)->hasToken(token))
                    return *bridge;
            }
        }
        return alive.empty() ? nullptr : alive.back();
    }
};

// The local shared pointer keeps the bridge alive while its answer waits, even if the owner lets
// go of it meanwhile. With no live bridge the translator still gets an empty response when the
// framework is loaded.
lvsim_ax_response* bridgeCallback(void*, const char* token, lvsim_ax_request* request) {
    if (const auto bridge = LiveBridges::process().bridgeFor(token))
        return bridge->answer(token, request);
    const auto ax = axFunctions();
    return ax ? ax->lvsim_ax_response_empty() : nullptr;
}

class RuntimeTranslator final : public PlatformTranslator {
  public:
    RuntimeTranslator(std::shared_ptr<const AxFunctions> ax, lvsim_ax_translator* translator)
        : ax_(std::move(ax)), translator_(translator) {}

    PlatformElementRef frontmostApp(const std::string& token) override {
        lvsim_ax_translation* translation =
            ax_->lvsim_ax_translator_frontmost_application(translator_, 0, token.c_str());
        if (translation == nullptr)
            return nullptr;
        // The translation gets the token before an element is made from it.
        ax_->lvsim_ax_translation_set_bridge_token(translation, token.c_str());
        lvsim_ax_element* element = ax_->lvsim_ax_translator_platform_element(translator_, translation);
        // Released before the null check, so neither path leaks the translation.
        ax_->lvsim_ax_translation_release(translation);
        if (element == nullptr)
            return nullptr;
        return std::make_shared<RuntimeElement>(ax_, element, token);
    }

  private:
    const std::shared_ptr<const AxFunctions> ax_;
    lvsim_ax_translator* const translator_;
};

}  // namespace

// One awaited answer, shared by the waiting thread and the device's completion.
struct TranslationBridge::PendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    bool isAnswered = false;             // Guarded by mutex.
    lvsim_ax_response* value = nullptr;  // Guarded by mutex; released here when never taken.
    void (*release)(lvsim_ax_response*) = nullptr;

    // Runs when the last holder lets go: the waiting thread or the completion, whichever ends
    // later. A response still in `value` was never taken by a waiter.
    ~PendingAnswer() {
        if (value != nullptr && release != nullptr)
            release(value);
    }

    void fulfil(lvsim_ax_response* response) {
        {
            std::scoped_lock lock(mutex);
            value = response;
            isAnswered = true;
        }
        // Notifies after the lock is given up, so the woken thread needn't wait for it. The
        // caller's shared reference keeps this object alive through the call.
        answered.notify_all();
    }
};

std::shared_ptr<TranslationBridge> TranslationBridge::make(std::chrono::milliseconds requestTimeout) {
    // The constructor is private, which rules out make_shared. The live list holds the bridge
    // weakly, so the returned pointer alone decides how long it lives.
    auto bridge = std::shared_ptr<TranslationBridge>(new TranslationBridge(requestTimeout));
    LiveBridges::process().add(bridge);
    return bridge;
}

void TranslationBridge::registerToken(const std::string& token,
                                      const simulators::CoreSimulatorDevice& device) {
    std::scoped_lock lock(mutex_);
    std::erase_if(simulators_, [](const auto& entry) { return entry.second.expired(); });
    // Replaces an earlier device of the same token. Only a weak reference is stored, so
    // registration doesn't keep the device alive.
    simulators_[token] = device;
    failingTokens_.erase(token);
}

bool TranslationBridge::hasFailed(const std::string& token) const {
    std::scoped_lock lock(mutex_);
    return failingTokens_.contains(token);
}

bool TranslationBridge::hasToken(const std::string& token) const {
    std::scoped_lock lock(mutex_);
    // Still true for a token whose device is gone, until the next registerToken removes the
    // expired entry.
    return simulators_.contains(token);
}

lvsim_ax_response* TranslationBridge::answer(const char* token, lvsim_ax_request* request) {
    const auto ax = axFunctions();
    auto empty = [&ax]() -> lvsim_ax_response* { return ax ? ax->lvsim_ax_response_empty() : nullptr; };
    if (token == nullptr || request == nullptr)
        return empty();
    const std::string name(token);
    // Filled under the lock with a strong reference, which holds the device through the wait. The
    // lock ends before send(), so other tokens can be registered or answered meanwhile.
    simulators::CoreSimulatorDevice device;
    {
        std::scoped_lock lock(mutex_);
        // A failing token skips the lookup and leaves `device` null, so it gets its empty response
        // without another wait.
        if (!failingTokens_.contains(name)) {
            if (const auto held = simulators_.find(name); held != simulators_.end())
                device = held->second.lock();
        }
    }
    if (device) {
        if (lvsim_ax_response* response = send(request, device))
            return response;
    }
    {
        // Reached by an unregistered token, a released device, a request that couldn't be sent and
        // a time-out alike; for a token already failing the insert changes nothing.
        std::scoped_lock lock(mutex_);
        failingTokens_.insert(name);
    }
    return empty();
}

lvsim_ax_response* TranslationBridge::send(lvsim_ax_request* request,
                                           const simulators::CoreSimulatorDevice& device) const {
    const auto sendAsync = reinterpret_cast<decltype(&::lvsim_device_send_accessibility_request_async)>(
        simulators::coreSimulatorOperation("lvsim_device_send_accessibility_request_async"));
    const auto ax = axFunctions();
    if (sendAsync == nullptr || !ax)
        return nullptr;
    auto pending = std::make_shared<PendingAnswer>();
    pending->release = ax->lvsim_ax_response_release;
    // The answers come on any thread and are delivered where they arrive: a concurrent queue.
    lvsim_executor deliverAtOnce = [](void*, lvsim_work work, void* argument) { work(argument); };
    // Takes over the heap-allocated reference and deletes it on return, so it must run at most
    // once per context.
    auto completion = [](void* context, lvsim_ax_response* response) {
        std::unique_ptr<std::shared_ptr<PendingAnswer>> held(
            static_cast<std::shared_ptr<PendingAnswer>*>(context));
        (*held)->fulfil(response);
    };
    // The C callback can carry only a plain pointer, so it gets its own shared reference on the
    // heap. This keeps `pending` valid for an answer that comes after the waiting thread has left.
    auto* context = new std::shared_ptr<PendingAnswer>(pending);
    // Any result but 1 is taken to mean that the completion won't run, so the context is deleted
    // here instead.
    if (sendAsync(device.get(), request, deliverAtOnce, nullptr, completion, context) != 1) {
        delete context;
        return nullptr;
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wake-ups.
    if (!pending->answered.wait_for(lock, requestTimeout_, [&] { return pending->isAnswered; }))
        return nullptr;  // a later answer is kept by `pending` and released with it
    // Taking the pointer out passes ownership to the caller and leaves null, so the destructor of
    // PendingAnswer doesn't release it too.
    lvsim_ax_response* value = std::exchange(pending->value, nullptr);
    // A device that answered with null did answer: it gets the empty response, as null would make
    // answer() mark the token as failing.
    return value != nullptr ? value : ax->lvsim_ax_response_empty();
}

std::shared_ptr<PlatformTranslator> sharedTranslator() {
    // Initialization of a local static runs once, and threads that arrive meanwhile wait for its
    // result.
    static const std::shared_ptr<PlatformTranslator> translator =
        []() -> std::shared_ptr<PlatformTranslator> {
        const auto ax = axFunctions();
        if (!ax || !simulators::loadCoreSimulator())
            return nullptr;
        lvsim_ax_translator* shared = ax->lvsim_ax_translator_shared();
        if (shared == nullptr)
            return nullptr;
        // The callback gets no context, since it finds its bridge through the live list. It is
        // installed before token support is switched on.
        ax->lvsim_ax_translator_set_bridge_token_delegate(shared, &bridgeCallback, nullptr);
        ax->lvsim_ax_translator_set_supports_delegate_tokens(shared, 1);
        return std::make_shared<RuntimeTranslator>(ax, shared);
    }();
    return translator;
}

// Gives none for a null device, a missing operation or a failed read.
std::optional<std::string> accessibilityToken(const simulators::CoreSimulatorDevice& device) {
    const auto readToken = reinterpret_cast<decltype(&::lvsim_device_accessibility_token)>(
        simulators::coreSimulatorOperation("lvsim_device_accessibility_token"));
    if (readToken == nullptr || !device)
        return std::nullopt;
    return copiedText(
        [&](char* buffer, std::size_t capacity) { return readToken(device.get(), buffer, capacity); });
}

}  // namespace lumvane::input

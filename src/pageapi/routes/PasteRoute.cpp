/*
 * Puts a text on the simulator's pasteboard with a helper tool and then pastes it through the
 * app's own menu. The route first checks the body, the tool and, for an agent, a person's recent
 * touch; the task then resolves the simulator, runs the tool, finds the focused field, presses it,
 * and taps the paste item that appears. Each step relies on the one before, and the first refusal
 * ends the run with its own reply. Tool runs and tree reads go to background threads, so the
 * coroutine only waits for them.
 */
#include "pageapi/routes/PasteRoute.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "access/PersonTouch.h"
#include "base/Log.h"
#include "exec/AsyncLatch.h"
#include "exec/Background.h"
#include "http/ReplyJSON.h"
#include "input/InputDriverSteps.h"
#include "input/InputSender.h"
#include "input/TreeReply.h"
#include "pageapi/PageGate.h"
#include "pageapi/routes/InputRefusals.h"
#include "pageapi/routes/InputRoute.h"
#include "simulators/FileHelpers.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "texts/InputTexts.h"

namespace lumvane::pageroutes {
namespace {

using input::InputOutcome;
using input::PasteTreeView;

// Counted in user-perceived characters, not bytes: 10000 are accepted and 10001 are refused.
constexpr std::int32_t kLongestPaste = 10000;
constexpr double kPollInterval = 0.15;

// The user-perceived characters of `text`, counted up to `limit` + 1.
std::int32_t characterCount(const std::string& text, std::int32_t limit) {
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the code points are counted instead, and without the cap. An
    // accented letter written as two code points then counts as 2 instead of 1.
    if (U_FAILURE(status))
        return unicode.countChar32();
    breaks->setText(unicode);
    std::int32_t count = 0;
    // Counting stops one past the limit, which is enough to tell that a text is too long without
    // walking all of it. With a limit of 2, "abcd" counts 1, 2, 3 and returns 3.
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE && count <= limit;)
        ++count;
    return count;
}

// Hands `command` to the input sender and waits for it: none when it was done, else the refusal
// that says why not.
asio::awaitable<std::optional<http::RefusalReply>> dispatchInput(const input::InputSender& sender,
                                                                 input::TouchCommand command) {
    // Shared between this coroutine and the sender's callback, so whichever finishes last still
    // finds it alive.
    struct Pending {
        core::AsyncLatch ended;
        std::mutex mutex;
        std::optional<input::InputResult> result;  // Guarded by mutex.
    };
    auto pending = std::make_shared<Pending>();
    sender.send(std::move(command), [pending](input::InputResult result) {
        {
            // The result must be stored before the latch opens, because the waiting side reads it
            // without checking that it is there.
            std::scoped_lock lock(pending->mutex);
            pending->result = std::move(result);
        }
        pending->ended.open();
    });
    co_await pending->ended.wait();
    std::scoped_lock lock(pending->mutex);
    if (const auto* refusal = std::get_if<input::InputRefusal>(&*pending->result))
        co_return inputRefusalReply(*refusal);
    const InputOutcome outcome = std::get<InputOutcome>(*pending->result);
    if (outcome == InputOutcome::done)
        co_return std::nullopt;
    // The input was accepted for sending but did not end as done. The outcome's raw name becomes
    // the reason, and a general message stands in when the outcome has none of its own.
    co_return http::RefusalReply{
        http::HTTPStatus::serviceUnavailable,
        input::message(outcome).value_or(http::WebText(texts::server_msg_simulator_did_not_accept())),
        std::string(input::rawValue(outcome))};
}

// Polls the tree off the cooperative threads: the last view read within `limit`, none when no read
// gave one (or no tree reads are installed).
asio::awaitable<std::optional<PasteTreeView>> pollTree(std::shared_ptr<const PasteServices> services,
                                                       std::string udid, std::set<std::string> titles,
                                                       double limit, bool wantsItem) {
    // The job owns copies of all it uses because it runs on another thread.
    auto poll = [tree = services->tree, udid = std::move(udid), titles = std::move(titles), limit,
                 wantsItem]() -> std::optional<PasteTreeView> {
        if (!tree)
            return std::nullopt;
        return input::pollPasteTree(*tree, udid, titles, limit, kPollInterval,
                                    [wantsItem](const PasteTreeView& view) {
                                        // Polling ends early once the wanted part is seen: the
                                        // paste item after the press, the focused field before it.
                                        // A view that ran to the limit may lack that part, so
                                        // callers must check for it.
                                        return (wantsItem ? view.pasteItem : view.focusedField).has_value();
                                    });
    };
    co_return co_await core::inBackground(*services->blocking, std::move(poll),
                                          core::BlockingPool::Lane::Tool);
}

asio::awaitable<std::optional<http::RefusalReply>> pasteIntoFocusedField(
    std::shared_ptr<const PasteServices> services, input::InputSender sender, std::string udid) {
    // No titles are needed yet, since this round looks only for the focused field.
    const auto focus = co_await pollTree(services, udid, {}, 4, false);
    // The last read decides: no answer at all is 503 "noTree", an app without elements 409
    // "reopenApp".
    if (!focus)
        co_return inputRefusalReply({input::InputRefusal::Kind::noTree, {}});
    if (focus->isAppWithoutElements)
        co_return inputRefusalReply({input::InputRefusal::Kind::reopenApp, {}});
    if (!focus->focusedField) {
        co_return http::RefusalReply{http::HTTPStatus::conflict,
                                     http::WebText(texts::server_msg_tap_the_field_first()),
                                     "noFocusedField"};
    }
    // The long press on the field is what should bring up the edit menu. It has to be done before
    // the next poll, which looks for an item in that menu.
    input::TouchCommand hold;
    hold.type = input::TouchCommand::Kind::press;
    hold.across = focus->focusedField->across;
    hold.down = focus->focusedField->down;
    hold.duration = 0.8;
    if (auto refused = co_await dispatchInput(sender, hold))
        co_return refused;
    // The tree is set by now: without one the first poll gives nothing and the function has
    // already returned. The titles are read for this simulator, since the item is found by its
    // title.
    auto readTitles = [tree = services->tree, udid] { return tree->pasteTitles(udid); };
    auto titles = co_await core::inBackground(*services->blocking, std::move(readTitles));
    const auto menu = co_await pollTree(services, udid, std::move(titles), 3, true);
    // No readable tree and a menu without the item end alike here, unlike the first poll, which
    // tells the two apart.
    if (!menu || !menu->pasteItem) {
        co_return http::RefusalReply{http::HTTPStatus::conflict,
                                     http::WebText(texts::server_msg_no_paste_in_menu()), "noPasteItem"};
    }
    input::TouchCommand tap;
    tap.type = input::TouchCommand::Kind::tap;
    tap.across = menu->pasteItem->across;
    tap.down = menu->pasteItem->down;
    if (auto refused = co_await dispatchInput(sender, tap)) {
        // Whatever stopped the last tap, the reason becomes "unavailable"; the status and message
        // stay those of the original refusal.
        refused->reason = "unavailable";
        co_return refused;
    }
    co_return std::nullopt;
}

asio::awaitable<server::Answer> pasteTask(std::shared_ptr<const PasteServices> services,
                                          input::InputSender sender, server::ReplyTerms terms,
                                          std::string text) {
    // The simulator is resolved here, not taken from the route's earlier look, and both a booted
    // simulator and its feed are needed to go on.
    const auto seen = co_await services->feeds->resolveHolderSimulator(sender.holder);
    if (!seen.booted || !seen.feed)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    const auto start = std::chrono::steady_clock::now();
    const simulators::Simulator simulator = *seen.booted;
    // Typing's paste runs neither put nor restore a text on this pasteboard until the tap is done.
    std::optional<input::PasteboardLocks::Held> pasteboard;
    // The hold is a local of the coroutine, so it lasts across the waits below and also ends when
    // a refusal returns early. Without installed locks the paste goes ahead with none.
    if (services->pasteboards)
        pasteboard.emplace(co_await services->pasteboards->take(simulator.identifier));
    // The route has already refused a missing tool, so the path is set here. The text is copied
    // into the job because it is counted again for the log at the end.
    auto run = [simctl = services->xcode->current().simctlPath(), udid = simulator.identifier,
                tool = *services->toolPath, text] {
        return simulators::runTool(simctl, {"spawn", udid, tool}, text, false, {}, 300);
    };
    const auto ran =
        co_await core::inBackground(*services->blocking, std::move(run), core::BlockingPool::Lane::Tool);
    // A tool that could not be run and one that ended with a non-zero status give the same answer,
    // and nothing has been pressed or tapped yet.
    if (!ran || ran->status != 0) {
        co_return terms.refusal(http::RefusalReply{
            http::HTTPStatus::internalServerError,
            http::WebText(texts::server_msg_text_could_not_be(simulator.name)), std::nullopt});
    }
    // The sender may have been made with no feed or an older one. The resolved feed must replace
    // it before the first press, so that input goes to the simulator whose pasteboard was just
    // filled.
    sender.feed = seen.feed;
    if (auto refused = co_await pasteIntoFocusedField(services, sender, simulator.identifier))
        co_return terms.refusal(*refused);
    // Only the length and the time taken are logged, not the text.
    core::log("pasted into " + simulator.name + ", " + std::to_string(characterCount(text, kLongestPaste)) +
              " characters, " +
              simulators::formatDecimal(
                  2, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) +
              " s");
    co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}}));
}

}  // namespace

core::Result<std::string, http::RefusalReply> pasteText(const core::Bytes& body) {
    // Parsing without exceptions turns malformed JSON into a value that is not an object, so it
    // meets the same check as a wrong shape. Bodies such as [], {"text": 5} and {"text": ""} all
    // get the 400 below.
    const auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    const auto text = object.is_object() ? object.find("text") : object.end();
    if (!object.is_object() || text == object.end() || !text->is_string() ||
        text->get_ref<const std::string&>().empty())
        return core::Failure(http::RefusalReply{http::HTTPStatus::badRequest,
                                                http::WebText(texts::server_msg_there_no_text_paste()),
                                                std::nullopt});
    const auto& value = text->get_ref<const std::string&>();
    if (characterCount(value, kLongestPaste) > kLongestPaste)
        return core::Failure(http::RefusalReply{http::HTTPStatus::contentTooLarge,
                                                http::WebText(texts::server_msg_text_too_long_10()),
                                                std::nullopt});
    // Returned as a copy, because the reference points into the parsed object, which ends with
    // this function.
    return value;
}

server::RouteResult routePaste(const std::shared_ptr<const PasteServices>& services,
                               const server::PageRequest& request,
                               const server::ClientConnection& connection) {
    // The body is judged first, so an empty or overlong text is refused before the tool or the
    // simulator matters.
    auto text = pasteText(request.body);
    if (!text)
        return server::refusalFor(connection, text.error());
    if (!services->toolPath) {
        return server::refusalFor(
            connection,
            http::RefusalReply{http::HTTPStatus::internalServerError,
                               http::WebText(texts::server_msg_lumvane_missing_its_paste()), std::nullopt});
    }
    const auto& admission = static_cast<const pageapi::GateAdmission&>(*request.admission);
    const auto seen = services->feeds->holderSimulator(admission.holder);
    // Only an agent gives way to a person's recent touch. Without a feed there is no touch to ask
    // about, and the task settles later whether a simulator is there.
    if (request.isAgent && seen.feed) {
        if (auto busy = access::PersonTouch::busyRefusal(seen.feed->personTouch().last(),
                                                         services->registry->currentDate()))
            return server::refusalFor(connection, *busy);
    }
    input::InputSender sender{
        .holder = admission.holder,
        .signInHash = admission.admitted.signInHash,
        .registry = services->registry,
        .feed = seen.feed,
        .isAgent = request.isAgent,
        .session = admission.session,
    };
    // The task outlives this call, so it gets reply terms in place of the connection and takes
    // over the sender and the text.
    return pasteTask(services, std::move(sender), server::ReplyTerms(connection), std::move(*text));
}

}  // namespace lumvane::pageroutes

/*
 * Checks StreamSource, a bounded queue of chunks between a maker that pushes and a coroutine that
 * awaits next(). The tests cover what happens past the bound, what each chunk's callback hears,
 * how finish and close differ, and how a waiting reader is woken. Each test runs its own
 * io_context, so the reader advances only while the test runs that loop.
 */
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/StreamSource.h"

namespace lumvane::server {
namespace {

core::Bytes bytes(const std::string& text) {
    return core::Bytes(text.begin(), text.end());
}

// Everything a reader takes from `source` until it ends.
std::vector<std::string> drain(StreamSource& source) {
    // The loop stops only at an empty optional, so the source must be finished or closed before it
    // is drained.
    std::vector<std::string> taken;
    asio::io_context io;
    auto read = [&]() -> asio::awaitable<void> {
        for (;;) {
            auto chunk = co_await source.next();
            if (!chunk)
                break;
            taken.emplace_back(chunk->begin(), chunk->end());
        }
    };
    // An exception from the reader is dropped here and shows only as chunks missing from the
    // result.
    asio::co_spawn(io, read, [](std::exception_ptr) {});
    io.run();
    return taken;
}

TEST(StreamSource, PoliciesPastTheBound) {
    struct Case {
        const char* name;
        StreamSource::Policy policy;
        std::vector<bool> taken;  // what each of the pushes "a", "b", "c" answers
        std::vector<std::string> read;
        bool fellBehind;
    };
    // With a bound of 2, "c" comes while "a" and "b" wait. The bounded policy refuses it and gives
    // up the stream, so not even "a" or "end" is read. With newest wins, "c" replaces "b" and "a"
    // stays; "end" is still added, so the last chunk is not held to the bound.
    const Case cases[] = {
        {"bounded", StreamSource::Policy::bounded, {true, true, false}, {}, true},
        {"newest wins", StreamSource::Policy::newestWins, {true, true, true}, {"a", "c", "end"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSource source(2, c.policy);
        std::vector<bool> taken;
        for (const char* chunk : {"a", "b", "c"})
            taken.push_back(source.push(bytes(chunk)));
        EXPECT_EQ(taken, c.taken);
        source.finish(bytes("end"));
        EXPECT_EQ(drain(source), c.read);
        EXPECT_EQ(source.fellBehind(), c.fellBehind);
        EXPECT_FALSE(source.push(bytes("late")));  // the maker learns that the stream has ended
    }
}

TEST(StreamSource, EachPushedChunkHearsOnceWhetherItWasWritten) {
    std::vector<std::string> heard;
    // The callbacks write to heard by reference, so it is declared before the sources and outlives
    // them.
    const auto note = [&heard](std::string name) {
        return [&heard, name](bool written) { heard.push_back(name + (written ? " written" : " dropped")); };
    };
    StreamSource newest(2, StreamSource::Policy::newestWins);
    for (const char* chunk : {"a", "b", "c"})
        ASSERT_TRUE(newest.push(bytes(chunk), note(chunk)));
    // The drop is reported during the push of "c", before anything is read.
    EXPECT_EQ(heard, std::vector<std::string>{"b dropped"});
    newest.finish(bytes("end"));
    EXPECT_EQ(drain(newest), (std::vector<std::string>{"a", "c", "end"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"b dropped", "a written", "c written"}));

    heard.clear();
    StreamSource bounded(1);
    ASSERT_TRUE(bounded.push(bytes("a"), note("a")));
    // The refused chunk's own callback stays silent, since the false result already tells the
    // maker. The waiting "a" is reported as dropped because the stream gives up what it held.
    EXPECT_FALSE(bounded.push(bytes("b"), note("b")));
    EXPECT_EQ(heard, std::vector<std::string>{"a dropped"});

    heard.clear();
    StreamSource closed;
    ASSERT_TRUE(closed.push(bytes("a"), note("a")));
    closed.close();
    // A second close must not report "a" again.
    closed.close();
    EXPECT_EQ(heard, std::vector<std::string>{"a dropped"});
}

TEST(StreamSource, FinishGivesItsLastChunkOnceAndCloseDropsWhatWaits) {
    StreamSource finished;
    ASSERT_TRUE(finished.push(bytes("a")));
    finished.finish(bytes("last"));
    // Once finished, a later last chunk is ignored. The waiting "a" is still read, unlike after
    // close().
    finished.finish(bytes("again"));
    EXPECT_EQ(drain(finished), (std::vector<std::string>{"a", "last"}));

    StreamSource closed;
    ASSERT_TRUE(closed.push(bytes("a")));
    closed.close();
    EXPECT_TRUE(closed.hasEnded());
    EXPECT_EQ(drain(closed), std::vector<std::string>{});
}

// A reader that waits is handed chunks as they come, from any thread, and a cancelled or closed
// wait ends with none.
TEST(StreamSource, WaitingReaderIsResumedByPushCloseOrCancel) {
    StreamSource source;
    asio::io_context io;
    std::vector<std::optional<std::string>> seen;
    asio::cancellation_signal cancel;
    auto read = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 2; ++i) {
            auto chunk = co_await source.next();
            seen.push_back(chunk ? std::optional<std::string>(std::string(chunk->begin(), chunk->end()))
                                 : std::nullopt);
        }
    };
    asio::co_spawn(io, read, [](std::exception_ptr) {});
    // Lets the reader reach its wait on the empty source. The time limit is needed because nothing
    // would end that wait.
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(seen.empty());
    std::thread([&] { source.push(bytes("x")); }).join();
    // A loop that has run out of work stays stopped, and a further run would return at once
    // without restart().
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"x"}));
    source.close();
    io.restart();
    // No time limit is needed: the close ends the second and last wait, so the coroutine finishes.
    io.run();
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"x", std::nullopt}));

    StreamSource idle;
    bool ended = false;
    auto wait = [&]() -> asio::awaitable<void> {
        auto chunk = co_await idle.next();
        // Skipped if the cancelled wait throws, so ended also proves that cancelling gives an
        // empty chunk and no exception.
        ended = !chunk.has_value();
    };
    asio::io_context other;
    asio::co_spawn(other, wait, asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    other.run_for(std::chrono::milliseconds(20));
    // Emitted only after the loop has run, so that the coroutine is already waiting. Asio
    // coroutines react to terminal cancellation by default.
    cancel.emit(asio::cancellation_type::terminal);
    other.restart();
    other.run();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(idle.hasEnded());  // cancelling a wait leaves the stream as it is
}

}  // namespace
}  // namespace lumvane::server

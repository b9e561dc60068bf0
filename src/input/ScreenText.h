#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exec/BlockingPool.h"
#include "imaging/Image.h"
#include "simulators/Simulator.h"

namespace lumvane::input {

// One recognised line of text, in screen points from the top left of the screen.
struct ScreenTextLine {
    std::string text;
    int across = 0;
    int down = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenTextLine&) const = default;
};

// Text recognition over screenshots, in Spanish and English. A small fixed set of engines, each
// made on its first use and kept: concurrent readings share them and wait for a free one rather
// than loading the language data again. Readings from coroutines first await a turn (one per
// engine) without holding a thread, so that many readings at once never fill the blocking pool
// with threads that only wait. Thread-safe; made once by the application.
class TextRecognizer {
  public:
    // How long a reading waits for a turn before it gives up.
    static constexpr std::chrono::seconds kTurnWait{30};

    // `engines` (at least 1) engines reading the language data in `dataFolder` (empty: the
    // library's own).
    explicit TextRecognizer(int engines = 2, std::string dataFolder = {});
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The lines of `picture` in the order the recognition reports them, with their boxes in pixels
    // divided by `scale` (at least 1) and rounded, halves away from zero; none when the
    // recognition fails. Blocking (a second or so per screen): run it through inBackground.
    std::optional<std::vector<ScreenTextLine>> recognize(const imaging::Image& picture, double scale);

    // Makes one engine now, so that the first reading does not pay for it; false when the
    // language data cannot be loaded. Blocking.
    bool warmUp();

    // Waits, without blocking the thread, until one of the engines' turns is free and takes it;
    // false when `limit` passed first. A caller given true calls endTurn() once its recognize()
    // has returned, and that recognize() never waits for an engine.
    asio::awaitable<bool> awaitTurn(std::chrono::steady_clock::duration limit);
    void endTurn();

  private:
    struct Engine;
    struct TurnWaiter;

    // Takes a free engine, waiting for one while all are busy; none when it cannot be made.
    std::shared_ptr<Engine> take();
    void giveBack(std::shared_ptr<Engine> engine);

    const std::string dataFolder_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::shared_ptr<Engine>> free_;  // guarded by mutex_
    int unmade_ = 0;                             // engines not made yet; guarded by mutex_

    std::mutex turnsMutex_;
    // Guarded by turnsMutex_.
    int freeTurns_ = 0;
    std::deque<std::shared_ptr<TurnWaiter>> turnWaiters_;
};

// Takes a picture of the screen of `simulator`.
using ScreenCapture = std::function<asio::awaitable<std::optional<imaging::Image>>()>;

// Reads the text on the screen of `simulator`, captured by `capture` (none when it cannot be
// taken), with `recognizer` on `blocking`: its lines, or none when the capture or the recognition
// fails, or no engine is free within the turn's wait. `blocking` is borrowed and must outlive the
// call.
asio::awaitable<std::optional<std::vector<ScreenTextLine>>> readScreenText(
    simulators::Simulator simulator, ScreenCapture capture, std::shared_ptr<TextRecognizer> recognizer,
    core::BlockingPool& blocking);

}  // namespace lumvane::input

#include "input/ScreenText.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cmath>

#include "exec/AsyncLatch.h"
#include "exec/Background.h"
#include "exec/Deadline.h"

namespace lumvane::input {

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

namespace {

constexpr const char* kLanguages = "spa+eng";

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// The picture in grey, one byte a pixel: the recognition reads brightness only.
std::vector<std::uint8_t> greyPixels(const imaging::Image& picture) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(picture.width) * picture.height);
    const std::uint8_t* pixel = picture.pixels.data();
    for (auto& out : grey) {
        // B, G, R, A; an uncovered pixel reads as white, as on the screen's background.
        const unsigned alpha = pixel[3];
        const unsigned luma = (pixel[0] * 114U + pixel[1] * 587U + pixel[2] * 299U) / 1000U;
        out = static_cast<std::uint8_t>((luma * alpha + 255U * (255U - alpha)) / 255U);
        pixel += 4;
    }
    return grey;
}

}  // namespace

// One reading waiting for a turn; `given` is set, under the turns' lock, when a turn is handed to
// it, before its latch opens.
struct TextRecognizer::TurnWaiter {
    core::AsyncLatch latch;
    bool given = false;
};

TextRecognizer::TextRecognizer(int engines, std::string dataFolder)
    : dataFolder_(std::move(dataFolder)), unmade_(std::max(engines, 1)), freeTurns_(std::max(engines, 1)) {}

TextRecognizer::~TextRecognizer() = default;

std::shared_ptr<TextRecognizer::Engine> TextRecognizer::take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !free_.empty() || unmade_ > 0; });
    if (!free_.empty()) {
        auto engine = std::move(free_.back());
        free_.pop_back();
        return engine;
    }
    --unmade_;
    lock.unlock();
    auto engine = std::make_shared<Engine>();
    const char* data = dataFolder_.empty() ? nullptr : dataFolder_.c_str();
    if (engine->api.Init(data, kLanguages, tesseract::OEM_DEFAULT) != 0) {
        // The data is missing: the next reading tries again.
        lock.lock();
        ++unmade_;
        freed_.notify_one();
        return nullptr;
    }
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    engine->api.SetVariable("debug_file", "/dev/null");
    return engine;
}

void TextRecognizer::giveBack(std::shared_ptr<Engine> engine) {
    std::scoped_lock lock(mutex_);
    free_.push_back(std::move(engine));
    freed_.notify_one();
}

asio::awaitable<bool> TextRecognizer::awaitTurn(std::chrono::steady_clock::duration limit) {
    auto waiter = std::make_shared<TurnWaiter>();
    {
        std::scoped_lock lock(turnsMutex_);
        if (freeTurns_ > 0) {
            --freeTurns_;
            waiter->given = true;
        } else {
            turnWaiters_.push_back(waiter);
        }
    }
    if (waiter->given)
        co_return true;
    co_await core::withDeadline(waiter->latch.wait(), limit);
    bool given = false;
    {
        std::scoped_lock lock(turnsMutex_);
        // A turn handed over just as the limit passed is this reading's all the same.
        given = waiter->given;
        if (!given)
            std::erase(turnWaiters_, waiter);
    }
    co_return given;
}

void TextRecognizer::endTurn() {
    std::shared_ptr<TurnWaiter> next;
    {
        std::scoped_lock lock(turnsMutex_);
        if (turnWaiters_.empty()) {
            ++freeTurns_;
            return;
        }
        next = std::move(turnWaiters_.front());
        turnWaiters_.pop_front();
        next->given = true;
    }
    next->latch.open();
}

bool TextRecognizer::warmUp() {
    auto engine = take();
    if (!engine)
        return false;
    giveBack(std::move(engine));
    return true;
}

std::optional<std::vector<ScreenTextLine>> TextRecognizer::recognize(const imaging::Image& picture,
                                                                     double scale) {
    if (!picture.isValid())
        return std::nullopt;
    if (!(scale >= 1))
        scale = 1;
    auto engine = take();
    if (!engine)
        return std::nullopt;
    // The engine splits its work over OpenMP threads that spin while they wait for each other; on
    // a busy machine that makes a reading a hundred times slower. Let the runtime size each team
    // by the machine's load instead.
    omp_set_dynamic(1);
    const auto grey = greyPixels(picture);
    auto& api = engine->api;
    api.SetImage(grey.data(), picture.width, picture.height, 1, picture.width);
    // Screens are drawn at 72 points per inch, so many pixels per inch at the scale.
    api.SetSourceResolution(rounded(72 * scale));
    std::optional<std::vector<ScreenTextLine>> lines;
    if (api.Recognize(nullptr) == 0) {
        lines.emplace();
        std::unique_ptr<tesseract::ResultIterator> each(api.GetIterator());
        if (each) {
            do {
                const std::unique_ptr<char[]> text(each->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!text || !each->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                std::string line(text.get());
                const auto end = line.find_last_not_of(" \t\r\n");
                if (end == std::string::npos)
                    continue;
                line.erase(end + 1);
                lines->push_back(ScreenTextLine{std::move(line), rounded(left / scale), rounded(top / scale),
                                                rounded((right - left) / scale),
                                                rounded((bottom - top) / scale)});
            } while (each->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    giveBack(std::move(engine));
    return lines;
}

asio::awaitable<std::optional<std::vector<ScreenTextLine>>> readScreenText(
    simulators::Simulator simulator, ScreenCapture capture, std::shared_ptr<TextRecognizer> recognizer,
    core::BlockingPool& blocking) {
    auto picture = co_await capture();
    if (!picture)
        co_return std::nullopt;
    const double scale = simulator.pointScale > 1 ? simulator.pointScale : 1;
    // A reading that finds no engine free within the limit has failed, as one whose engine fails.
    if (!co_await recognizer->awaitTurn(TextRecognizer::kTurnWait))
        co_return std::nullopt;
    auto read = [recognizer, picture = std::move(*picture), scale] {
        auto lines = recognizer->recognize(picture, scale);
        recognizer->endTurn();
        return lines;
    };
    co_return co_await core::inBackground(blocking, std::move(read));
}

}  // namespace lumvane::input

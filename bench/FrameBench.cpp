// Frames to pages over the real page server on loopback TLS: the time from a change of the
// runtime's screen to the last JPEG byte a page parked on "GET /api/frame" reads, the server's CPU
// when many pages poll one simulator, and the heap one parked page costs. Runs a simulator service
// of its own on a fresh device set in a temporary folder. Figures are printed beside their goals;
// nothing is asserted.

#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeBench.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "exec/MainExecutor.h"
#include "pageapi/routes/FrameRoute.h"
#include "picture/HardwareJPEG.h"
#include "picture/SimulatorDisplay.h"
#include "picture/Timers.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "server/ConnectionQueues.h"
#include "server/PageServer.h"
#include "server/RouteTasks.h"
#include "server/Routes.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "support/RouteRows.h"
#include "support/SelfSignedIdentity.h"
#include "support/TestGate.h"

namespace {

using namespace lumvane;
using Clock = bench::BenchClock;
using bench::milliseconds;
using bench::printFigures;
using Tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Serves the clock of the whole process as well as that of a single thread, and benchFanOut
// subtracts one from the other. 2 s and 500,000,000 ns give 2.5. The zeroed struct makes a failed
// read count as 0.
double cpuSeconds(clockid_t clock) {
    timespec time{};
    ::clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// A page's frame polling on a blocking TLS connection of its own.
class FramePage {
  public:
    // The version comes from the X-Frame header and bytes from Content-Length, so bytes counts the
    // body without the head. lastByte is taken once the whole body has been read.
    struct Reply {
        int status = 0;
        std::int64_t version = 0;
        std::size_t bytes = 0;
        Clock::time_point lastByte;
    };

    // Connects and then shakes hands, both blocking, and throws if either fails. The reserved 1
    // MiB keeps replies up to about that size from regrowing the buffer during timed reads.
    FramePage(std::uint16_t port, std::string viewer, std::string holder)
        : viewer_(std::move(viewer)), holder_(std::move(holder)) {
        stream_.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        stream_.handshake(asio::ssl::stream_base::client);
        buffered_.reserve(1 << 20);
    }

    void send(const std::string& request) { asio::write(stream_, asio::buffer(request)); }
    // The version of the last frame seen goes out as "after", so the server can hold the request
    // until a newer one exists. Rig's handler reads the viewer and "after" from the query and
    // makes the holder from the X-Holder header.
    void ask(std::int64_t after) {
        send("GET /api/frame?viewer=" + viewer_ + "&after=" + std::to_string(after) +
             " HTTP/1.1\r\nX-Holder: " + holder_ + "\r\n\r\n");
    }

    // The next reply; none once the connection ended.
    std::optional<Reply> read() {
        std::error_code error;
        // Usually reads past the end of the head, so the first part of the body may already be in
        // the buffer. The lengths below are therefore counted from the buffer's start.
        asio::read_until(stream_, asio::dynamic_buffer(buffered_), "\r\n\r\n", error);
        const std::size_t headEnd = buffered_.find("\r\n\r\n");
        if (error || headEnd == std::string::npos)
            return std::nullopt;
        Reply reply;
        // The three status digits follow "HTTP/1.1 ", which is nine characters long.
        std::from_chars(buffered_.data() + 9, buffered_.data() + 12, reply.status);
        reply.version = number(headEnd, "X-Frame: ");
        const auto length = static_cast<std::size_t>(number(headEnd, "Content-Length: "));
        // The 4 is the blank line that ends the head. With the head ending at 200 and a body of
        // 5,000 bytes, the reply takes 5,204; if 1,200 are buffered, exactly 4,004 more are read.
        const std::size_t whole = headEnd + 4 + length;
        if (buffered_.size() < whole)
            asio::read(stream_, asio::dynamic_buffer(buffered_),
                       asio::transfer_exactly(whole - buffered_.size()), error);
        if (error)
            return std::nullopt;
        // Taken before the buffer is tidied, so the time is that of the last byte alone.
        reply.lastByte = Clock::now();
        reply.bytes = length;
        // Removes this reply and leaves any bytes beyond it for the next call.
        buffered_.erase(0, whole);
        return reply;
    }

    // Shuts down the TCP socket without a TLS farewell, which wakes a read blocked on another
    // thread. The error is dropped because the connection may have ended already.
    void close() {
        std::error_code ignored;
        stream_.lowest_layer().shutdown(Tcp::socket::shutdown_both, ignored);
    }

  private:
    // Searches the whole buffer but accepts a match only inside the head. A name that is missing
    // gives npos, which is above headEnd, so it yields 0 just as a match in the body does. The
    // match is case-sensitive, and the number ends at the first character that is no digit.
    std::int64_t number(std::size_t headEnd, std::string_view name) const {
        const std::size_t at = buffered_.find(name);
        std::int64_t value = 0;
        if (at < headEnd)
            std::from_chars(buffered_.data() + at + name.size(), buffered_.data() + headEnd, value);
        return value;
    }

    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    asio::ssl::stream<Tcp::socket> stream_{io_, tls_};
    std::string viewer_;
    std::string holder_;
    std::string buffered_;
};

// A page polling without a pause on a thread of its own until the server ends its connection.
struct PollingPage {
    PollingPage(std::uint16_t port, std::string viewer, std::string holder)
        : page(port, std::move(viewer), std::move(holder)), thread([this] { run(); }) {
        ::pthread_getcpuclockid(thread.native_handle(), &cpu);
    }
    // The shutdown comes first, because the thread may be blocked in a read for a frame that does
    // not come, and join would then wait with it.
    ~PollingPage() {
        page.close();
        thread.join();
    }

    void run() {
        std::int64_t after = 0;
        for (;;) {
            page.ask(after);
            const auto reply = page.read();
            if (!reply)
                return;
            // Other statuses are not recorded and leave "after" as it was, so the same version is
            // asked for again. After a frame of version 12 the next request says after=12.
            if (reply->status == 200) {
                after = reply->version;
                std::scoped_lock lock(mutex);
                replies.push_back(*reply);
                arrived.notify_all();
            }
        }
    }

    FramePage page;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<FramePage::Reply> replies;  // Guarded by mutex.
    clockid_t cpu{};
    // Declared last, so it starts when the page, the mutex, the condition and the list that run()
    // uses already exist.
    std::thread thread;
};

// The feeds, the deliveries and a page server whose first stage answers "GET /api/frame" of the
// holder named by the test header "X-Holder" on the feed of `deviceID`, as the page routes do.
struct Rig {
    explicit Rig(simulators::XcodeLookup& xcode, bool withRuntime, const std::string& deviceID)
        : xcode(xcode) {
        feeds::SimulatorFeeds::Services services{
            .clock = core::Clock::system(),
            .main = main,
            .tasks = tasks.context().get_executor(),
            .blocking = blocking,
            .timers = std::make_shared<picture::AsioTimers>(tasks.context())};
        // Replies run on a pool of their own instead of on the thread that publishes the frame.
        services.deliveries = [this](core::UniqueFunction<void()> reply) {
            asio::post(deliveries.context(), std::move(reply));
        };
        // Without the runtime no lister and no opening function are set, so the frames of such a
        // rig are those the benchmark publishes by hand.
        if (withRuntime) {
            services.lister =
                [this]() -> asio::awaitable<std::optional<simulators::SimulatorCatalog::Listed>> {
                co_return co_await catalog.list(blocking);
            };
            services.openingScreen =
                [this](std::string id) -> asio::awaitable<std::shared_ptr<picture::Display>> {
                // The member is spelled this->xcode because the plain name would mean the
                // constructor's parameter, which this lambda does not capture.
                co_return co_await picture::SimulatorDisplay::open(
                    std::move(id),
                    picture::SimulatorDisplay::services(displays.context(), blocking, notes, this->xcode));
            };
        }
        feeds = std::make_shared<feeds::SimulatorFeeds>(std::move(services));
        feed = feeds->feed(deviceID);

        auto frame = [this](const server::PageRequest& request, const server::ClientConnection& connection) {
            const auto& line = request.head.line;
            const auto afterText = line.queryValue("after").value_or("0");
            // Stays 0 if the query has no "after" or one that does not start with a number, so
            // such a request counts as a first one.
            std::int64_t after = 0;
            std::from_chars(afterText.data(), afterText.data() + afterText.size(), after);
            // The access is the same empty Uuid for every request, so the header text alone tells
            // holders apart.
            const access::VideoHolder holder{access::Uuid{}, request.head.header("x-holder").value_or("")};
            return pageroutes::routeFrameRequest(line.queryValue("viewer").value_or(""), after, holder, *feed,
                                                 connection);
        };
        auto hooks = std::make_shared<server::FeedHooks>();
        hooks->forgetClient = [this](const server::ClientConnection& connection) {
            feeds->forgetClient(connection);
        };
        server::Routes routes(
            {testing::pageRoute("GET", "/api/frame", frame, server::RouteAccess::signedIn, true)}, hooks);
        // Port 0 lets the system pick a free one, which the pages learn from server->port().
        auto started = server::PageServer::start(
            testing::makeSelfSignedIdentity(), 0, std::string("127.0.0.1"),
            std::make_shared<testing::TestGate>(), server::IdleAllowance::standard(), cooperative, blocking,
            {}, server::ServedResources::none(), std::make_shared<const server::Routes>(std::move(routes)));
        // A failed start leaves server null, which benchGlassToGlass and benchFanOut test before
        // they connect.
        if (started.ok())
            server = std::move(started.value());
    }

    // The feeds and the server end first, while the pools they run on still work. Each pool is
    // then stopped before it is joined, so its threads are gone by the time the members are
    // destroyed.
    ~Rig() {
        feeds->stop();
        if (server) {
            server->stop();
            server->join(5s);
        }
        cooperative.stop();
        cooperative.join();
        tasks.stop();
        tasks.join();
        displays.stop();
        displays.join();
        deliveries.stop();
        deliveries.join();
    }

    // Counts parked requests, not pages: a page with two requests waiting adds two. The sum is
    // taken inside one withState call.
    std::size_t parked() {
        return feed->viewers().withState([](picture::Viewers::State& state) {
            std::size_t all = 0;
            for (const auto& [id, page] : state.pages)
                all += page.parked.size();
            return all;
        });
    }
    // Looks every millisecond for at most 10 s and wants the exact number, so a count above it
    // does not end the wait.
    bool waitForParked(std::size_t count) {
        const auto end = Clock::now() + 10s;
        while (parked() != count && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return parked() == count;
    }

    simulators::XcodeLookup& xcode;
    // Has to stand after xcode, as members are initialised in the order of their declaration and
    // this one takes a reference to it.
    simulators::SimulatorCatalog catalog{xcode};
    simulators::ScreenNotes notes{
        [this](const std::string& id) { return simulators::askActiveDisplay(xcode, id); }};
    core::BlockingPool blocking;
    core::CooperativePool cooperative{2, "cooperative"};
    core::CooperativePool tasks{1, "tasks"};
    core::CooperativePool displays{1, "simulator-display"};
    // hardware_concurrency may return 0 when the number is unknown; the lower bound still gives
    // two threads then.
    core::CooperativePool deliveries{std::max(2U, std::thread::hardware_concurrency()), "deliveries"};
    std::shared_ptr<core::MainExecutor> main = std::make_shared<core::ThreadMainExecutor>();
    std::shared_ptr<feeds::SimulatorFeeds> feeds;
    feeds::FeedPointer feed;
    std::shared_ptr<server::PageServer> server;
};

// From a change of the runtime's screen (its seed moved, the picture complete) to the last byte of
// the JPEG read by a page parked at best quality; beside it, to the publish of that frame.
picture::PictureRef benchGlassToGlass(const std::string& udid, simulators::XcodeLookup& xcode) {
    Rig rig(xcode, true, udid);
    if (!rig.server) {
        std::printf("glass to glass: no page server\n");
        return nullptr;
    }
    rig.feeds->refresh();
    std::mutex publishMutex;
    std::vector<Clock::time_point> published;
    rig.feed->viewers().withState([&](picture::Viewers::State& state) {
        state.stageSink = [&](const picture::FrameRef&) {
            std::scoped_lock lock(publishMutex);
            published.push_back(Clock::now());
        };
    });
    auto page = std::make_unique<PollingPage>(rig.server->port(), "glass", "ana");
    {
        std::unique_lock lock(page->mutex);
        // The first reply can take long because the display must be opened first. Waiting for it
        // ensures that the page is polling and that frames flow before the first press is timed.
        if (!page->arrived.wait_for(lock, 20s, [&] { return !page->replies.empty(); })) {
            std::printf("glass to glass: no first frame\n");
            return nullptr;
        }
    }
    bench::NotesButton button(udid);
    if (!button.isReady()) {
        std::printf("glass to glass: no framebuffer or digitizer\n");
        return nullptr;
    }
    std::this_thread::sleep_for(500ms);
    std::vector<double> toLastByte;
    std::vector<double> toPublish;
    std::size_t bytes = 0;
    for (int i = 0; i < 120; ++i) {
        // A press without a change on the screen gives no sample.
        if (!button.press(i % 2 == 0))
            continue;
        const auto changed = Clock::now();
        const auto versionBefore =
            rig.feed->viewers().withState([](picture::Viewers::State& state) { return state.frameVersion; });
        {
            std::unique_lock lock(page->mutex);
            // Finds the oldest reply that has both a newer version and a last byte after the
            // change. With version 41 noted, a late reply carrying 41 is passed over and 42
            // counts. The list grows in order of arrival, so the first match is the earliest.
            const auto newer = [&] {
                return std::find_if(page->replies.begin(), page->replies.end(),
                                    [&](const FramePage::Reply& reply) {
                                        return reply.version > versionBefore && reply.lastByte > changed;
                                    });
            };
            if (page->arrived.wait_for(lock, 1s, [&] { return newer() != page->replies.end(); })) {
                toLastByte.push_back(milliseconds(newer()->lastByte - changed));
                // Overwritten by each sample, so the size printed at the end is that of the last
                // timed JPEG.
                bytes = newer()->bytes;
            }
        }
        {
            std::scoped_lock lock(publishMutex);
            // Looked up apart from the reply, so a press whose reply did not come in time can
            // still add a publish time, and the two lists may differ in length.
            const auto first = std::find_if(published.begin(), published.end(),
                                            [&](Clock::time_point time) { return time > changed; });
            if (first != published.end())
                toPublish.push_back(milliseconds(*first - changed));
        }
        // Changes come at every phase of the 1/30 s grid.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 33));
    }
    std::printf("glass to glass: best-quality JPEG of %zu bytes\n", bytes);
    printFigures("screen change -> last JPEG byte read by a parked page", toLastByte,
                 "goal: median <= 45 ms");
    printFigures("screen change -> frame published (display, same run)", toPublish, "anchor");
    auto latest = rig.feed->viewers().withState([](picture::Viewers::State& state) { return state.latest; });
    // The sink refers to the mutex and the list above, which are declared after the rig and so
    // destroyed before it. It is removed here because the feed can still publish until the rig
    // stops it.
    rig.feed->viewers().withState([](picture::Viewers::State& state) { state.stageSink = nullptr; });
    page.reset();
    // A null result makes main skip the fan-out, which needs a real picture to encode.
    return latest ? latest->pixelBuffer() : nullptr;
}

// `pages` pages, at most 16 a holder, polling one feed to which 30 frames a second of the
// simulator's picture are published for 2 s: the server's CPU (the process's without the pages'
// threads) per frame and per page and frame, and the encodes per frame.
void benchFanOut(std::size_t pages, const picture::PictureRef& picture, simulators::XcodeLookup& xcode) {
    Rig rig(xcode, false, "fan-out");
    if (!rig.server)
        return;
    auto encoder = std::make_shared<picture::HardwareJPEG>();
    // Wraps the same pixels in a new Frame each time, all with the one encoder whose counter later
    // tells how many encodes took place.
    const auto publish = [&] {
        rig.feed->viewers().publishFrame(std::make_shared<const picture::Frame>(picture, encoder, 0), true);
    };
    // Published before the pages connect, so their first request, with after=0, can be answered
    // and the second one parks.
    publish();
    std::vector<std::unique_ptr<PollingPage>> polling;
    // Whole division makes the groups: pages 0 to 15 belong to holder0 and page 16 starts holder1,
    // so 50 pages have four holders, the last with two pages.
    for (std::size_t i = 0; i < pages; ++i)
        polling.push_back(std::make_unique<PollingPage>(rig.server->port(), "page" + std::to_string(i),
                                                        "holder" + std::to_string(i / 16)));
    rig.waitForParked(pages);
    const auto pagesCPU = [&] {
        double sum = 0;
        for (const auto& page : polling)
            sum += cpuSeconds(page->cpu);
        return sum;
    };
    // The first replies came before the timing and are subtracted later. Each page's own mutex is
    // taken because its thread may still be adding.
    const std::size_t repliesBefore = [&] {
        std::size_t all = 0;
        for (const auto& page : polling) {
            std::scoped_lock lock(page->mutex);
            all += page->replies.size();
        }
        return all;
    }();
    const auto encodesBefore = encoder->frameNumberForTest();
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double pagesBefore = pagesCPU();
    constexpr int kFrames = 60;
    auto next = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Advances a fixed schedule instead of sleeping for a set time, so the time spent in
        // publish does not add up: 60 steps of 33,333 µs end after 1.99998 s.
        next += std::chrono::microseconds(33'333);
        std::this_thread::sleep_until(next);
        publish();
    }
    // The last frame's replies are written.
    std::this_thread::sleep_for(100ms);
    // What the process used minus what the pages' threads used. If the process took 3.0 s and ten
    // pages 1.8 s, 1.2 s are left: 20 ms a frame over 60 frames, or 2 ms a page and frame. The
    // publishing done by this thread is part of it.
    const double server = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) - (pagesCPU() - pagesBefore);
    std::size_t replies = 0;
    for (const auto& page : polling) {
        std::scoped_lock lock(page->mutex);
        replies += page->replies.size();
    }
    replies -= repliesBefore;
    // 60 more encodes over 60 frames print as 1.00; a value that grew with the pages would mean
    // that frames are encoded per page.
    const double encodes = static_cast<double>(encoder->frameNumberForTest() - encodesBefore) / kFrames;
    std::printf(
        "%3zu pages: server CPU %7.3f ms a frame, %6.3f ms a page and frame; %5.2f replies a page and frame; "
        "%4.2f encodes a frame (must be 1)\n",
        pages, server * 1000 / kFrames, server * 1000 / kFrames / static_cast<double>(pages),
        static_cast<double>(replies) / static_cast<double>(pages) / kFrames, encodes);
    // Ends and joins the polling threads while the server they talk to still exists.
    polling.clear();
}

// The heap that one parked page costs beyond its connection: its page record and claim, the parked
// request and the route task waiting for its answer. The connections are made first; the requests
// go to the route as the server hands them over, and their tasks run on the server's route tasks.
void benchParkedMemory(simulators::XcodeLookup& xcode) {
    Rig rig(xcode, false, "memory");
    constexpr std::size_t kPages = 256;
    const auto strand = asio::make_strand(rig.cooperative.context());
    std::vector<std::shared_ptr<server::ClientConnection>> connections;
    // These connections are built directly, without a socket or a client, and share one strand.
    // They exist before the first reading, so their own memory is not counted.
    for (std::size_t i = 0; i < kPages; ++i)
        connections.push_back(std::make_shared<server::ClientConnection>(
            "127.0.0.1", "page", core::Clock::system(), std::nullopt, server::ServedResources::none(),
            nullptr, std::make_shared<server::ClientConnection::Queues>(strand)));
    server::RouteTasks tasks;
    std::this_thread::sleep_for(100ms);
    // uordblks counts bytes that malloc has handed out and not got back, so it shows use rather
    // than the memory the process holds from the system. The pause before it lets the start-up
    // allocations settle.
    const auto idle = ::mallinfo2().uordblks;
    for (std::size_t i = 0; i < kPages; ++i) {
        const access::VideoHolder holder{access::Uuid{}, "holder" + std::to_string(i / 16)};
        // No frame has been published in this rig, so the route has nothing to answer with and
        // returns a waiting task. std::get relies on that and would throw if an immediate answer
        // came back.
        auto result =
            pageroutes::routeFrameRequest("page" + std::to_string(i), 0, holder, *rig.feed, *connections[i]);
        tasks.start(strand, connections[i], std::move(std::get<asio::awaitable<server::Answer>>(result)));
    }
    rig.waitForParked(kPages);
    std::this_thread::sleep_for(100ms);
    // Read when the requests are parked and the pause has let the tasks come to rest. Growth of
    // 1,048,576 bytes over 256 pages would print as 4,096 each; the signed casts keep a shrinking
    // heap from turning into a huge number.
    const auto parked = ::mallinfo2().uordblks;
    std::printf(
        "one parked page: %lld bytes of heap beyond its connection (%zu pages)\n",
        (static_cast<long long>(parked) - static_cast<long long>(idle)) / static_cast<long long>(kPages),
        kPages);
    // Ends the waiting tasks before the connections and the feed they refer to are destroyed.
    tasks.stop();
    tasks.join(5s);
}

}  // namespace

int main() {
    // Line buffering shows each figure as soon as it is printed, also when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Lives until main returns, so the booted device lasts through all the benchmarks.
    const bench::OwnRuntime runtime;
    simulators::XcodeLookup xcode;
    const std::string& udid = runtime.bootedSimulator();
    // Without a booted simulator there is nothing to measure, and that does not count as a
    // failure.
    if (udid.empty())
        return 0;
    // The fan-out encodes the picture left by the first benchmark and is skipped without one. The
    // memory figure needs no picture and runs either way.
    if (const auto picture = benchGlassToGlass(udid, xcode)) {
        for (const std::size_t pages : {1, 10, 50})
            benchFanOut(pages, picture, xcode);
    }
    benchParkedMemory(xcode);
    return 0;
}

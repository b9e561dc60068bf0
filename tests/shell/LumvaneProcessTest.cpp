#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "platform/keychain/FileKeychain.h"
#include "support/FreePort.h"
#include "support/HttpsRequest.h"
#include "support/TempFolder.h"

extern char** environ;

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// The real application in a home of its own, without a desktop, a session bus or Xcode: its
// data goes to the file keychain, and no simulator runtime starts for it.
class LumvaneProcess {
  public:
    LumvaneProcess(const std::string& home, std::uint16_t port) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const auto name = text.substr(0, text.find('='));
            if (name != "HOME" && !name.starts_with("XDG_") && !name.starts_with("DBUS_") &&
                name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
                name != "LUMVANE_PLATFORM_ROOT")
                environment.emplace_back(text);
        }
        environment.push_back("HOME=" + home);
        environment.push_back("LUMVANE_PLATFORM_ROOT=" + home + "/no-platform");
        const std::vector<std::string> arguments{LUMVANE_BINARY, "--host", "127.0.0.1", "--port",
                                                 std::to_string(port)};
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        const auto argv = pointers(arguments);
        const auto envp = pointers(environment);
        EXPECT_EQ(::posix_spawn(&pid_, LUMVANE_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        output_ = ends[0];
    }
    ~LumvaneProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // Reads the output until it holds `text`; false when it ended or `limit` passed first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (log.find(text) == std::string::npos) {
            if (readMore(deadline) != Read::more)
                return false;
        }
        return true;
    }
    // Sends `number`, reads the output to its end and gives the exit status; none when the
    // process did not end within `limit`.
    std::optional<int> endAfter(int number, std::chrono::milliseconds limit) {
        ::kill(pid_, number);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Read read = Read::more;
        while (read == Read::more)
            read = readMore(deadline);
        int status = 0;
        if (read != Read::ended || ::waitpid(pid_, &status, 0) != pid_)
            return std::nullopt;
        pid_ = -1;
        return status;
    }

    std::string log;

  private:
    enum class Read { more, ended, late };

    Read readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{output_, POLLIN, 0};
        if (left <= 0ms || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return Read::late;
        char buffer[4096];
        const auto got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return Read::ended;
        log.append(buffer, static_cast<std::size_t>(got));
        return Read::more;
    }

    static std::vector<char*> pointers(const std::vector<std::string>& texts) {
        std::vector<char*> all;
        for (const auto& text : texts)
            all.push_back(const_cast<char*>(text.c_str()));
        all.push_back(nullptr);
        return all;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

// How long a start may take: a fresh home makes the page's certificate and key first, which under
// the sanitizers on a loaded machine has taken more than a minute.
constexpr auto kStartLimit = 180s;

// Asks `lumvane` to end as a desktop session does and expects it to end well.
void endsOnTermination(LumvaneProcess& lumvane) {
    const auto ended = lumvane.endAfter(SIGTERM, 20s);
    ASSERT_TRUE(ended) << lumvane.log;
    ASSERT_TRUE(WIFEXITED(*ended)) << lumvane.log;
    EXPECT_EQ(WEXITSTATUS(*ended), 0);
}

// The document the application stored in the file keychain under `home`; null when there is none.
nlohmann::json storedDocument(const std::string& home) {
    platform::FileKeychain keychain(home + "/.local/share/lumvane/keychain");
    const auto stored = keychain.find(platform::KeychainQuery::password("com.kestaron.Lumvane", "data"));
    if (!stored.item)
        return nullptr;
    return nlohmann::json::parse(stored.item->value.begin(), stored.item->value.end(), nullptr, false);
}

TEST(LumvaneProcessTest, ServesAnAgentAndSavesItsDataWhenTerminated) {
    lumvane::testing::TempFolder home;
    const std::uint16_t port = lumvane::testing::freePort();
    LumvaneProcess lumvane(home.path(), port);
    ASSERT_TRUE(lumvane.waitForOutput("page over HTTPS on port " + std::to_string(port), kStartLimit))
        << lumvane.log;
    EXPECT_NE(lumvane.log.find(" starting\n"), std::string::npos) << lumvane.log;

    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const auto signedIn = lumvane::testing::sendHttps(
        port, "POST", "/api/agent", host + "Content-Type: application/json\r\n", R"({"name":"night-build"})");
    ASSERT_EQ(signedIn.status, 200) << signedIn.head << signedIn.body;
    const auto cookie = signedIn.header("Set-Cookie");
    ASSERT_TRUE(cookie);
    const auto status = lumvane::testing::sendHttps(
        port, "GET", "/api/status", host + "Cookie: " + cookie->substr(0, cookie->find(';')) + "\r\n");
    ASSERT_EQ(status.status, 200) << status.head;
    EXPECT_NE(status.body.find("\"accessType\":\"control\""), std::string::npos) << status.body;
    const auto page = lumvane::testing::sendHttps(port, "GET", "/certificate", host);
    EXPECT_EQ(page.status, 200);

    endsOnTermination(lumvane);

    const auto document = storedDocument(home.path());
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document["accesses"]["accesses"][0]["name"], "night-build");
    EXPECT_TRUE(document["activity"]["sessions"].is_array());
}

// A name holding markup reaches the windows' menus and lists, at once and again at the next start
// from the stored document: the application shows it and runs on.
TEST(LumvaneProcessTest, AStoredNameWithMarkupNeverStopsTheApplication) {
    lumvane::testing::TempFolder home;
    const std::uint16_t port = lumvane::testing::freePort();
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const std::string name = "<img src=x><h1>night</h1>";
    {
        LumvaneProcess lumvane(home.path(), port);
        ASSERT_TRUE(lumvane.waitForOutput("page over HTTPS on port " + std::to_string(port), kStartLimit))
            << lumvane.log;
        const auto signedIn = lumvane::testing::sendHttps(port, "POST", "/api/agent",
                                                          host + "Content-Type: application/json\r\n",
                                                          nlohmann::json{{"name", name}}.dump());
        ASSERT_EQ(signedIn.status, 200) << signedIn.head << signedIn.body;
        endsOnTermination(lumvane);
    }
    // The next start makes the windows over the stored access before it handles the termination.
    const std::uint16_t again = lumvane::testing::freePort();
    LumvaneProcess lumvane(home.path(), again);
    ASSERT_TRUE(lumvane.waitForOutput("page over HTTPS on port " + std::to_string(again), kStartLimit))
        << lumvane.log;
    endsOnTermination(lumvane);

    const auto document = storedDocument(home.path());
    EXPECT_EQ(document["accesses"]["accesses"][0]["name"], name);
}

}  // namespace
}  // namespace lumvane::shell

/*
 * Turns the ui, status_bar, location and openurl command lines into requests to the service.
 * Queries fetch the device's settings and print the part asked for. Changes fill in a
 * ChangeSettingsRequest with the UDID and just the fields the command names, then leave through
 * change(). The form of the command line is checked before the request goes out, so a misuse ends
 * in usage() with the device left as it was.
 */
#include "platform/simulator/tools/SimctlSettings.h"

#include <charconv>
#include <iostream>

#include "platform/simulator/tools/ToolSupport.h"

namespace lumvane::platform {
namespace {

constexpr const char* kTool = "simctl";

int usage(const char* line) {
    return reportUsage(kTool, line);
}

// How `status_bar list` names each override.
const char* overrideTitle(const std::string& option) {
    // Keyed by the option without its dashes, the form in which simctlStatusBar() sends the names.
    static const std::pair<const char*, const char*> kTitles[] = {
        {"time", "Time"},
        {"dataNetwork", "Data Network Type"},
        {"wifiMode", "WiFi Mode"},
        {"wifiBars", "WiFi Bars"},
        {"cellularMode", "Cellular Mode"},
        {"cellularBars", "Cellular Bars"},
        {"operatorName", "Operator Name"},
        {"batteryState", "Battery State"},
        {"batteryLevel", "Battery Level"},
    };
    for (const auto& [name, title] : kTitles) {
        if (option == name)
            return title;
    }
    // A name outside the table is still listed, with its value under this general title.
    return "Override";
}

// A whole decimal number in the C locale's form, and nothing else.
std::optional<double> number(std::string_view text) {
    double value = 0;
    // from_chars ignores the locale and skips nothing, so " 1" and "+1" are refused, as is empty
    // text.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Success alone is not enough: "12abc" parses as 12 but stops early, and the end test refuses
    // it.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The shared last step of the commands that change settings; it turns the service's answer into
// the exit status.
int change(ServiceConnection& service, const protocol::ChangeSettingsRequest& request) {
    return ask<protocol::ChangeSettings>(service, kTool, request) ? 0 : 1;
}

}  // namespace

int simctlUi(ServiceConnection& service, const std::string& udid, const std::vector<std::string>& arguments) {
    constexpr const char* kLine = "ui <device> appearance|increase_contrast|content_size [value]";
    if (arguments.empty() || arguments.size() > 2)
        return usage(kLine);
    const std::string& setting = arguments[0];
    // Checked before either branch, because the final else of the printing below relies on
    // content_size being the only setting left.
    if (setting != "appearance" && setting != "increase_contrast" && setting != "content_size")
        return usage(kLine);
    // Without a value the command is a query: it prints the current setting and changes nothing.
    if (arguments.size() == 1) {
        const auto settings = ask<protocol::DeviceSettings>(service, kTool, {udid});
        if (!settings)
            return 1;
        if (setting == "appearance")
            std::cout << settings->appearance << "\n";
        else if (setting == "increase_contrast")
            std::cout << (settings->increaseContrast ? "enabled" : "disabled") << "\n";
        else
            std::cout << settings->contentSize << "\n";
        return 0;
    }
    protocol::ChangeSettingsRequest request;
    request.udid = udid;
    const std::string& value = arguments[1];
    // Appearance and content size go to the service as typed. Only the contrast is a flag in the
    // request, so its word has to be translated here and anything but the two known words is
    // refused.
    if (setting == "appearance") {
        request.appearance = value;
    } else if (setting == "content_size") {
        request.contentSize = value;
    } else if (value == "enabled" || value == "disabled") {
        request.increaseContrast = value == "enabled";
    } else {
        return usage("ui <device> increase_contrast enabled|disabled");
    }
    return change(service, request);
}

int simctlStatusBar(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments) {
    constexpr const char* kLine = "status_bar <device> list | clear | override --<option> <value> ...";
    if (arguments.empty())
        return usage(kLine);
    const std::string& action = arguments[0];
    protocol::ChangeSettingsRequest request;
    request.udid = udid;
    // The count is part of the test, so "list" or "clear" with extra words falls through to the
    // usage line further down.
    if (action == "list" && arguments.size() == 1) {
        const auto settings = ask<protocol::DeviceSettings>(service, kTool, {udid});
        if (!settings)
            return 1;
        std::cout << "Current Status Bar Overrides:\n==============================\n";
        // With no overrides set, the heading stands alone and the command still succeeds.
        for (const auto& entry : settings->statusBar)
            std::cout << overrideTitle(entry.name) << ": " << entry.value << "\n";
        return 0;
    }
    if (action == "clear" && arguments.size() == 1) {
        request.clearStatusBar = true;
        return change(service, request);
    }
    // The action plus whole option and value pairs makes an odd count of at least 3. "override
    // --time 9:41" has 3 and passes; adding "--wifiBars" without a value makes 4 and is refused.
    if (action != "override" || arguments.size() < 3 || arguments.size() % 2 == 0)
        return usage(kLine);
    // Values are taken as they stand: the operator name may be an empty argument.
    for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
        // A bad option in a later pair also refuses the earlier ones, since the request is sent
        // only after the loop.
        if (!arguments[i].starts_with("--"))
            return usage(kLine);
        // Drops the two dashes, so "--time" is sent as "time". The option names are not checked
        // here.
        request.statusBar.push_back({arguments[i].substr(2), arguments[i + 1]});
    }
    return change(service, request);
}

int simctlLocation(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments) {
    constexpr const char* kLine = "location <device> set <latitude>,<longitude> | clear";
    protocol::ChangeSettingsRequest request;
    request.udid = udid;
    if (arguments.size() == 1 && arguments[0] == "clear") {
        request.clearLocation = true;
        return change(service, request);
    }
    if (arguments.size() != 2 || arguments[0] != "set")
        return usage(kLine);
    // Splits at the first comma. "37.33,-122.03" has it at 5, which gives 37.33 and -122.03. In
    // "1,2,3" the second part is "2,3", which number() refuses, and "1, 2" fails because of the
    // space.
    const std::string& pair = arguments[1];
    const auto comma = pair.find(',');
    const auto latitude =
        comma == std::string::npos ? std::nullopt : number(std::string_view(pair).substr(0, comma));
    const auto longitude =
        comma == std::string::npos ? std::nullopt : number(std::string_view(pair).substr(comma + 1));
    // A missing comma leaves both empty, so this one test covers it together with a half that is
    // not a number.
    if (!latitude || !longitude)
        return usage(kLine);
    request.location = protocol::Coordinate{*latitude, *longitude};
    return change(service, request);
}

int simctlOpenUrl(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return usage("openurl <device> <URL>");
    // The URL is passed on as typed, without being parsed here.
    return ask<protocol::OpenUrl>(service, kTool, {udid, arguments[0]}) ? 0 : 1;
}

}  // namespace lumvane::platform

// simpaste: a small host program that reaches the pasteboard of the device it is spawned in, the
// way the pasteboard tool does; for tests and by hand.
//   simpaste set          sets the text read from standard input
//   simpaste set-data T   sets data of type T read from standard input
//   simpaste types        prints the item's types, one a line
//   simpaste count        prints the change count
//   simpaste clear        empties the pasteboard
// Exit status 0 done, 1 failed, 64 a wrong command line.
#include <iostream>
#include <iterator>
#include <string>

#include "platform/simulator/DevicePasteboard.h"

int main(int argc, char** argv) {
    using namespace lumvane::platform;
    const std::string command = argc >= 2 ? argv[1] : "";
    const bool known =
        (argc == 2 && (command == "set" || command == "types" || command == "count" || command == "clear")) ||
        (argc == 3 && command == "set-data");
    if (!known) {
        std::cerr << "usage: simpaste set | set-data <type> | types | count | clear\n";
        return 64;
    }
    auto pasteboard = DevicePasteboard::ofSpawningDevice();
    if (!pasteboard) {
        std::cerr << "simpaste: " << pasteboard.error() << "\n";
        return 1;
    }
    const auto input = [] { return std::string(std::istreambuf_iterator<char>(std::cin), {}); };
    auto state = command == "set"        ? pasteboard->setText(input())
                 : command == "set-data" ? pasteboard->setData(argv[2], input())
                 : command == "clear"    ? pasteboard->clear()
                                         : pasteboard->read();
    if (!state) {
        std::cerr << "simpaste: " << state.error() << "\n";
        return 1;
    }
    if (command == "types") {
        for (const auto& type : state->types)
            std::cout << type << "\n";
    } else if (command == "count") {
        std::cout << state->changeCount << "\n";
    }
    return 0;
}

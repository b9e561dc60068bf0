// The install road's checks of hostile archives, each beside its anchor of the same run:
// - vetting a 2 GiB archive of 20,000 entries (a sparse file: headers only are written, and only
//   headers are read); goal 100 ms (printed as goal_ms). Anchors: mapping the same file and reading
//   its directory once; reading the same local headers, 30 bytes each, with one plain read apiece.
// - one pass of the unpacker's watch over a folder of 20,000 files, as it runs every 0.2 s while
//   the tool writes. Anchor: a plain recursive listing of the same folder with each item's status.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "apps/IPAArchive.h"
#include "apps/ZipBuilder.h"
#include "support/TempFolder.h"

namespace {

using lumvane::apps::IPAArchive;

constexpr int kEntries = 20'000;
constexpr std::int64_t kArchiveBytes = std::int64_t{2} << 30;
constexpr std::int64_t kByteLimit = std::int64_t{4} << 30;

lumvane::testing::TempFolder& scratch() {
    static lumvane::testing::TempFolder folder;
    return folder;
}

// The 2 GiB archive: the app's folders, then files whose data are holes.
const std::string& archive() {
    static const std::string path = [] {
        lumvane::testing::ZipBuilder zip;
        zip.add(lumvane::testing::ZipEntry::folder("Payload/"));
        zip.add(lumvane::testing::ZipEntry::folder("Payload/Big.app/"));
        const std::int64_t each = kArchiveBytes / (kEntries - 2);
        for (int i = 2; i < kEntries; ++i) {
            lumvane::testing::ZipEntry entry{"Payload/Big.app/data/" + std::to_string(i)};
            entry.holeBytes = each - 64;
            zip.add(std::move(entry));
        }
        const std::string made = scratch().file("Big.ipa");
        if (!zip.writeSparse(made))
            std::abort();
        return made;
    }();
    return path;
}

// 20,000 files in 100 folders, as an unpack leaves them.
const std::string& tree() {
    static const std::string path = [] {
        const std::string root = scratch().file("expanded");
        for (int folder = 0; folder < 100; ++folder) {
            const std::string inner = root + "/Payload/Big.app/d" + std::to_string(folder);
            std::filesystem::create_directories(inner);
            for (int file = 0; file < kEntries / 100; ++file)
                std::ofstream(inner + "/f" + std::to_string(file)) << "x";
        }
        return root;
    }();
    return path;
}

void VetTwoGiBArchiveOf20000Entries(benchmark::State& state) {
    const std::string& path = archive();
    for (auto _ : state) {
        const auto app = IPAArchive::check(path, kByteLimit, kEntries);
        if (!app || *app != "Big.app")
            state.SkipWithError("the archive was refused");
        benchmark::DoNotOptimize(app);
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(VetTwoGiBArchiveOf20000Entries)->Unit(benchmark::kMillisecond);

void AnchorMapAndReadTheDirectoryOnce(benchmark::State& state) {
    const std::string& path = archive();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        auto* bytes = static_cast<const std::uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
        const auto end = *IPAArchive::findEndRecord({bytes, size});
        const std::uint32_t offset = bytes[end + 16] | bytes[end + 17] << 8 | bytes[end + 18] << 16 |
                                     static_cast<std::uint32_t>(bytes[end + 19]) << 24;
        std::uint64_t sum = 0;
        for (std::size_t at = offset; at < static_cast<std::size_t>(end); ++at)
            sum += bytes[at];
        benchmark::DoNotOptimize(sum);
        ::munmap(const_cast<std::uint8_t*>(bytes), size);
        ::close(fd);
    }
}
BENCHMARK(AnchorMapAndReadTheDirectoryOnce)->Unit(benchmark::kMillisecond);

void AnchorReadTheLocalHeadersPlainly(benchmark::State& state) {
    const std::string& path = archive();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::int64_t> offsets;
    {
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        auto* bytes = static_cast<const std::uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
        const auto directory = IPAArchive::readDirectory({bytes, size}, kEntries);
        for (const auto& record : directory->records)
            offsets.push_back(record.entryOffset);
        ::munmap(const_cast<std::uint8_t*>(bytes), size);
    }
    for (auto _ : state) {
        std::uint8_t header[30];
        std::uint64_t sum = 0;
        for (const std::int64_t at : offsets)
            sum +=
                ::pread(fd, header, sizeof header, static_cast<off_t>(at)) == sizeof header ? header[26] : 0;
        benchmark::DoNotOptimize(sum);
    }
    ::close(fd);
}
BENCHMARK(AnchorReadTheLocalHeadersPlainly)->Unit(benchmark::kMillisecond);

void WatchPassOver20000Files(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        const auto problem = IPAArchive::checkUnpackedTree(root, kByteLimit, kEntries);
        if (problem)
            state.SkipWithError("the folder was refused");
        benchmark::DoNotOptimize(problem);
    }
}
BENCHMARK(WatchPassOver20000Files)->Unit(benchmark::kMillisecond);

void AnchorListTheSameFolder(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        std::size_t files = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            files += item.symlink_status().type() == std::filesystem::file_type::regular;
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(AnchorListTheSameFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

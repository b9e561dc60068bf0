#include "platform/systemtools/ZipUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/ByteReader.h"
#include "base/Handles.h"

namespace lumvane::platform {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndOfDirectoryBytes = 22;
constexpr std::size_t kLongestComment = 65535;

// Reads `length` bytes at `offset`; nothing when the file is shorter.
std::optional<core::Bytes> readAt(int fd, std::uint64_t offset, std::size_t length) {
    core::Bytes bytes(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Where the central directory lies, from the end record (or its ZIP64 form); nothing when the
// file has no end record (libarchive then says what the file is not).
std::optional<Directory> findDirectory(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < kEndOfDirectoryBytes)
        return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t tail = std::min<std::uint64_t>(fileSize, kEndOfDirectoryBytes + kLongestComment);
    const auto bytes = readAt(fd, fileSize - tail, static_cast<std::size_t>(tail));
    if (!bytes)
        return std::nullopt;
    const core::ByteReader tailReader(*bytes);
    for (std::size_t at = bytes->size() - kEndOfDirectoryBytes + 1; at-- > 0;) {
        const auto offset = tailReader.u32le(at + 16);
        const auto size = tailReader.u32le(at + 12);
        if (tailReader.u32le(at) != kEndOfDirectory || !offset || !size)
            continue;
        Directory directory{*offset, *size};
        const std::uint64_t recordOffset = fileSize - tail + at;
        if (directory.offset == 0xFFFFFFFF && recordOffset >= 20) {
            // Short or missing records read as nothing, and the 32-bit directory stands.
            const auto locatorBytes = readAt(fd, recordOffset - 20, 20).value_or(core::Bytes{});
            const core::ByteReader locator(locatorBytes);
            const auto endOffset = locator.u64le(8);
            if (locator.u32le(0) != kZip64Locator || !endOffset)
                return directory;
            const auto endBytes = readAt(fd, *endOffset, 56).value_or(core::Bytes{});
            const core::ByteReader end(endBytes);
            const auto zip64Offset = end.u64le(48);
            const auto zip64Size = end.u64le(40);
            if (end.u32le(0) != kZip64EndOfDirectory || !zip64Offset || !zip64Size)
                return directory;
            directory = {*zip64Offset, *zip64Size};
        }
        return directory;
    }
    return std::nullopt;
}

// Refuses raw entry names holding a NUL or a "\": libarchive gives names as C strings, which would
// cut a name at its NUL and so unpack it under another name than the directory shows.
core::Status<std::string> checkRawNames(const std::string& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return core::Failure("cannot open " + archive + ": " + std::strerror(errno));
    const auto directory = findDirectory(fd);
    std::optional<core::Bytes> entries;
    if (directory && directory->size <= (std::uint64_t{1} << 30))
        entries = readAt(fd, directory->offset, static_cast<std::size_t>(directory->size));
    ::close(fd);
    if (!entries)
        return core::Done{};
    const core::ByteReader reader(*entries);
    for (std::size_t at = 0; at + 46 <= entries->size() && reader.u32le(at) == kDirectoryEntry;) {
        const std::size_t nameLength = *reader.u16le(at + 28);  // inside the 46 bytes checked above
        const std::size_t extraLength = *reader.u16le(at + 30);
        const std::size_t commentLength = *reader.u16le(at + 32);
        if (at + 46 + nameLength > entries->size())
            break;
        const auto* name = entries->data() + at + 46;
        if (std::memchr(name, 0, nameLength) != nullptr || std::memchr(name, '\\', nameLength) != nullptr)
            return core::Failure(std::string("an entry name holds a NUL or a backslash"));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return core::Done{};
}

// The paths this unpack made, removed again (deepest first) unless the unpack completes.
class MadePaths {
  public:
    ~MadePaths() {
        if (kept_)
            return;
        for (auto path = made_.rbegin(); path != made_.rend(); ++path) {
            if (::unlink(path->c_str()) != 0)
                ::rmdir(path->c_str());
        }
    }
    // Notes every missing component of `path` below `root` (and `root` itself when missing).
    void noteMissing(const std::string& path) {
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string prefix = path.substr(0, slash);
            struct stat info {};
            if (::lstat(prefix.c_str(), &info) != 0)
                made_.push_back(prefix);
            if (slash == std::string::npos)
                return;
        }
    }
    void keep() { kept_ = true; }

  private:
    std::vector<std::string> made_;
    bool kept_ = false;
};

core::Status<std::string> makeFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return core::Failure("cannot make " + prefix + ": " + std::strerror(errno));
        if (slash == std::string::npos)
            return core::Done{};
    }
}

std::string errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

core::Status<std::string> ZipUnpacker::unpack(const std::string& archivePath,
                                              const std::string& destination) const {
    if (auto names = checkRawNames(archivePath); !names)
        return names;
    core::Owned<archive, archive_read_free> reader(archive_read_new());
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        return core::Failure("cannot read " + archivePath + ": " + errorOf(reader.get()));
    core::Owned<archive, archive_write_free> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    std::string root = destination;
    if (root.empty() || root.front() != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here) == nullptr)
            return core::Failure(std::string("cannot tell the current folder: ") + std::strerror(errno));
        root = std::string(here) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    MadePaths made;
    made.noteMissing(root);
    if (auto folder = makeFolder(root); !folder)
        return folder;
    // Entries are written by their own (relative) names inside the destination, so that the
    // writer's own checks of absolute names and ".." apply to exactly those names.
    if (::chdir(root.c_str()) != 0)
        return core::Failure("cannot enter " + root + ": " + std::strerror(errno));
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN)
            return core::Failure("cannot read " + archivePath + ": " + errorOf(reader.get()));
        const std::string name =
            archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
        if (!isSafeEntryName(name))
            return core::Failure("refusing the entry name \"" + name + "\"");
        if (const char* link = archive_entry_hardlink(entry)) {
            if (!isSafeEntryName(link))
                return core::Failure("refusing the link to \"" + std::string(link) + "\"");
        }
        const std::string path = root + "/" + name;
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        made.noteMissing(path);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return core::Failure("cannot write " + path + ": " + errorOf(writer.get()));
        for (;;) {
            if (stop != nullptr && stop->load())
                return core::Failure(std::string("stopped"));
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                return core::Failure("cannot read " + name + ": " + errorOf(reader.get()));
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return core::Failure("cannot write " + path + ": " + errorOf(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return core::Failure("cannot finish " + path + ": " + errorOf(writer.get()));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return core::Failure("cannot finish " + root + ": " + errorOf(writer.get()));
    made.keep();
    return core::Done{};
}

}  // namespace lumvane::platform

#include "apps/IPAArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <set>

#include "base/ByteReader.h"
#include "base/Handles.h"
#include "base/UniqueFd.h"
#include "base/Utf8.h"
#include "texts/InstallTexts.h"

namespace lumvane::apps {
namespace {

using Problem = IPAArchive::Problem;
using Case = Problem::Case;

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDirectoryHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::int64_t kEndRecordBytes = 22;
constexpr std::int64_t kDirectoryHeaderBytes = 46;
constexpr std::int64_t kLocalHeaderBytes = 30;
// The end record plus the longest comment it may carry.
constexpr std::int64_t kEndRecordSearch = kEndRecordBytes + 65'535;
constexpr std::int64_t kBytesPerGiB = 1'073'741'824;

// Reads at 64-bit positions; a negative position or one past the bytes reads as nothing.
class Reader {
  public:
    explicit Reader(core::ByteView bytes) : bytes_(bytes), reader_(bytes) {}

    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::optional<std::int64_t> u16(std::int64_t at) const {
        if (at < 0)
            return std::nullopt;
        return reader_.u16le(static_cast<std::size_t>(at));
    }
    std::optional<std::int64_t> u32(std::int64_t at) const {
        if (at < 0)
            return std::nullopt;
        return reader_.u32le(static_cast<std::size_t>(at));
    }
    bool hasSignature(std::int64_t at, std::uint32_t signature) const { return u32(at) == signature; }
    // `length` bytes at `at`; requires that they lie inside (checked by the caller).
    core::ByteView span(std::int64_t at, std::int64_t length) const {
        return bytes_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    }

  private:
    core::ByteView bytes_;
    core::ByteReader reader_;
};

// The pieces of `name` between "/" and "\" separators, empty pieces kept: an unpacker on this
// system may take either for a separator.
bool hasParentPiece(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t length = (end == std::string::npos ? name.size() : end) - start;
        if (name.compare(start, length, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// The app folder an entry names: the second "/" piece when the first is exactly "Payload" and the
// second ends in ".app" without being only ".app".
std::optional<std::string> appFolderOf(const std::string& name) {
    constexpr std::string_view kPayload = "Payload/";
    if (!name.starts_with(kPayload))
        return std::nullopt;
    const std::size_t end = name.find('/', kPayload.size());
    std::string folder =
        name.substr(kPayload.size(), end == std::string::npos ? std::string::npos : end - kPayload.size());
    if (folder.size() <= 4 || !folder.ends_with(".app"))
        return std::nullopt;
    return folder;
}

// The file at `path`, open and mapped read-only for the life of this object.
class MappedFile {
  public:
    explicit MappedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (!fd_ || ::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
            return;
        void* mapped =
            ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd_.get(), 0);
        if (mapped == MAP_FAILED)
            return;
        address_ = mapped;
        size_ = static_cast<std::size_t>(info.st_size);
        // Only headers are read, far apart in a large archive: reading ahead would bring in data.
        ::madvise(address_, size_, MADV_RANDOM);
    }
    ~MappedFile() {
        if (address_ != nullptr)
            ::munmap(address_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isMapped() const { return address_ != nullptr; }
    core::ByteView bytes() const { return {static_cast<const std::uint8_t*>(address_), size_}; }
    int fd() const { return fd_.get(); }

  private:
    core::UniqueFd fd_;
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// The whole length of the local entry of `record`, its parts read through `read(at, length)`,
// which gives the bytes or nothing; every read lies before `limit`, which never lies past the
// archive's end.
template <typename ReadAt>
std::optional<std::int64_t> measureLocalEntry(const IPAArchive::Record& record, std::int64_t limit,
                                              const ReadAt& read) {
    const std::int64_t at = record.entryOffset;
    if (at < 0 || record.compressedSize < 0 || at + kLocalHeaderBytes > limit)
        return std::nullopt;
    // The fixed part and, in the same read, as many bytes as the directory's name has (no more
    // than lie before the limit): a matching header names them.
    const auto nameBytes = static_cast<std::int64_t>(record.name.size());
    const auto header = read(at, std::min(kLocalHeaderBytes + nameBytes, limit - at));
    if (!header)
        return std::nullopt;
    const core::ByteReader reader(*header);
    if (reader.u32le(0) != kLocalHeaderSignature)
        return std::nullopt;
    const std::int64_t flags = *reader.u16le(6);
    const std::int64_t nameLength = *reader.u16le(26);
    const std::int64_t extraLength = *reader.u16le(28);
    std::int64_t length = kLocalHeaderBytes + nameLength + extraLength + record.compressedSize;
    if (at + length > limit || nameLength != nameBytes)
        return std::nullopt;
    const core::ByteView name = header->subspan(static_cast<std::size_t>(kLocalHeaderBytes));
    if (!std::equal(name.begin(), name.end(), record.name.begin(), record.name.end()))
        return std::nullopt;
    if ((flags & 0x0008) != 0) {
        if (at + length + 4 > limit)
            return std::nullopt;
        const auto signature = read(at + length, 4);
        if (!signature)
            return std::nullopt;
        length += core::ByteReader(*signature).u32le(0) == kDescriptorSignature ? 16 : 12;
        if (at + length > limit)
            return std::nullopt;
    }
    return length;
}

// The local headers of the file at `fd`, read with pread into a buffer of its own: they lie far
// apart in a large archive, and a plain read costs a fraction of a fault on a mapped page.
class HeaderReads {
  public:
    explicit HeaderReads(int fd) : fd_(fd) {}

    std::optional<core::ByteView> operator()(std::int64_t at, std::int64_t length) const {
        buffer_.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t got = ::pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                        static_cast<off_t>(at) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(got);
        }
        return core::ByteView(buffer_);
    }

  private:
    int fd_;
    mutable core::Bytes buffer_;
};

// True when the end record closes the file and the local entries, measured by
// `measure(record, directory offset)`, tile [0, offset) exactly. The end record is read from `bytes`.
template <typename Measure>
bool tilesExactly(const IPAArchive::Directory& directory, core::ByteView bytes, const Measure& measure) {
    const Reader reader(bytes);
    const std::int64_t end = directory.end;
    if (end < 0 || reader.size() != end + kEndRecordBytes || reader.u16(end + 20) != 0)
        return false;
    if (reader.u16(end + 4) != 0 || reader.u16(end + 6) != 0 || reader.u16(end + 8) != reader.u16(end + 10))
        return false;
    if (end >= 20 && reader.hasSignature(end - 20, kZip64LocatorSignature))
        return false;
    if (!directory.endsAtItsEndRecord)
        return false;
    if (directory.offset + *reader.u32(end + 12) != end)
        return false;
    std::vector<std::size_t> order(directory.records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return directory.records[a].entryOffset < directory.records[b].entryOffset;
    });
    std::int64_t position = 0;
    for (const std::size_t index : order) {
        const IPAArchive::Record& record = directory.records[index];
        if (record.entryOffset != position)
            return false;
        const auto length = measure(record, directory.offset);
        if (!length)
            return false;
        position += *length;
    }
    return position == directory.offset;
}

// The steps of the check: the directory, the entry rules, then the layout, local entries measured
// by `measure`.
template <typename Measure>
core::Result<std::string, Problem> vetArchive(core::ByteView bytes, std::int64_t byteLimit,
                                              std::int64_t entryLimit, const Measure& measure) {
    LUMVANE_TRY_ASSIGN(auto directory, IPAArchive::readDirectory(bytes, entryLimit));
    auto app = IPAArchive::vetEntries(directory.entries, byteLimit, entryLimit);
    if (!app)
        return app;
    if (!tilesExactly(directory, bytes, measure))
        return core::Failure(Problem::of(Case::inconsistent));
    return app;
}

using DirPointer = core::Owned<DIR, ::closedir>;

// Visits every item below the folder at `root`, depth first, links never followed, each folder
// opened through its parent's descriptor so a folder swapped for a link meanwhile is not entered.
// `visit` gets the item's path below the root, its own name and its status, and ends the walk
// with a problem. A folder that cannot be opened or read is remembered and reported as
// `couldNotUnpack` once the walk is done; an item whose status cannot be read ends it at once.
class TreeWalk {
  public:
    using Visit = std::function<std::optional<Problem>(const std::string& path, const std::string& name,
                                                       const struct stat& status)>;

    static std::optional<Problem> run(const std::string& root, const Visit& visit) {
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0)
            return errno == ENOENT ? std::nullopt : std::optional(Problem::of(Case::couldNotUnpack));
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DirPointer top(fd >= 0 ? ::fdopendir(fd) : nullptr);
        if (!top) {
            if (fd >= 0)
                ::close(fd);
            return Problem::of(Case::couldNotUnpack);
        }
        bool hadError = false;
        if (auto problem = walkFolder(std::move(top), "", visit, hadError))
            return problem;
        if (hadError)
            return Problem::of(Case::couldNotUnpack);
        return std::nullopt;
    }

  private:
    static std::optional<Problem> walkFolder(DirPointer folder, const std::string& prefix, const Visit& visit,
                                             bool& hadError) {
        const int folderFd = ::dirfd(folder.get());
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(folder.get());
            if (item == nullptr) {
                hadError = hadError || errno != 0;
                return std::nullopt;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat status {};
            if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return Problem::of(Case::couldNotUnpack);
            const std::string path = prefix + name;
            if (auto problem = visit(path, name, status))
                return problem;
            if (!S_ISDIR(status.st_mode))
                continue;
            const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DirPointer inner(fd >= 0 ? ::fdopendir(fd) : nullptr);
            if (!inner) {
                if (fd >= 0)
                    ::close(fd);
                hadError = true;
                continue;
            }
            if (auto problem = walkFolder(std::move(inner), path + "/", visit, hadError))
                return problem;
        }
    }
};

}  // namespace

core::LocalizedText IPAArchive::Problem::message() const {
    switch (kind) {
        case Case::tooManyEntries:
            return texts::server_msg_ipa_can_hold_entries(limit);
        case Case::tooLargeUnpacked:
            return texts::server_msg_ipa_can_unpack_to(limit / kBytesPerGiB);
        case Case::symbolicLink:
            return texts::server_msg_ipa_holds_symbolic_link(name);
        case Case::absolutePath:
            return texts::server_msg_ipa_holds_absolute_path(name);
        case Case::parentReference:
            return texts::server_msg_ipa_holds_parent_reference(name);
        case Case::notAnArchive:
            return texts::server_msg_ipa_could_not_be_read();
        case Case::noSingleAppInPayload:
            return texts::server_msg_ipa_must_hold_one_app();
        case Case::inconsistent:
            return texts::server_msg_ipa_inconsistent();
        case Case::couldNotUnpack:
            break;
    }
    return texts::server_msg_ipa_could_not_be_unpacked();
}

core::Result<std::string, Problem> IPAArchive::check(const std::string& path, std::int64_t byteLimit,
                                                     std::int64_t entryLimit) {
    const MappedFile file(path);
    if (!file.isMapped())
        return core::Failure(Problem::of(Case::notAnArchive));
    const HeaderReads reads(file.fd());
    const auto size = static_cast<std::int64_t>(file.bytes().size());
    return vetArchive(file.bytes(), byteLimit, entryLimit,
                      [&](const Record& record, std::int64_t directoryOffset) {
                          return measureLocalEntry(record, std::min(directoryOffset, size), reads);
                      });
}

core::Result<std::string, Problem> IPAArchive::checkBytes(core::ByteView bytes, std::int64_t byteLimit,
                                                          std::int64_t entryLimit) {
    return vetArchive(bytes, byteLimit, entryLimit, [&](const Record& record, std::int64_t directoryOffset) {
        return localEntryLength(record, directoryOffset, bytes);
    });
}

std::optional<std::int64_t> IPAArchive::findEndRecord(core::ByteView bytes) {
    const Reader reader(bytes);
    const std::int64_t size = reader.size();
    if (size < kEndRecordBytes)
        return std::nullopt;
    const std::int64_t lowest = std::max<std::int64_t>(0, size - kEndRecordSearch);
    for (std::int64_t at = size - kEndRecordBytes; at >= lowest; --at) {
        if (reader.hasSignature(at, kEndRecordSignature))
            return at;
    }
    return std::nullopt;
}

core::Result<IPAArchive::Directory, Problem> IPAArchive::readDirectory(core::ByteView bytes,
                                                                       std::int64_t entryLimit) {
    const Reader reader(bytes);
    const auto end = findEndRecord(bytes);
    if (!end)
        return core::Failure(Problem::of(Case::notAnArchive));
    // The end record lies wholly inside the bytes: these reads cannot fail.
    const std::int64_t count = *reader.u16(*end + 10);
    if (count == 0xFFFF)
        return core::Failure(Problem::withLimit(Case::tooManyEntries, entryLimit));
    const std::int64_t offset = *reader.u32(*end + 16);
    if (offset == 0xFFFFFFFF || offset > *end)
        return core::Failure(Problem::of(Case::notAnArchive));

    Directory directory;
    directory.offset = offset;
    directory.end = *end;
    directory.entries.reserve(static_cast<std::size_t>(count));
    directory.records.reserve(static_cast<std::size_t>(count));
    std::int64_t at = offset;
    for (std::int64_t i = 0; i < count; ++i) {
        // The header's fixed part lies before the end record, hence inside the bytes.
        if (at + kDirectoryHeaderBytes > *end || !reader.hasSignature(at, kDirectoryHeaderSignature))
            return core::Failure(Problem::of(Case::notAnArchive));
        const std::int64_t nameLength = *reader.u16(at + 28);
        const std::int64_t extraLength = *reader.u16(at + 30);
        const std::int64_t commentLength = *reader.u16(at + 32);
        if (at + kDirectoryHeaderBytes + nameLength > *end)
            return core::Failure(Problem::of(Case::notAnArchive));
        const core::ByteView name = reader.span(at + kDirectoryHeaderBytes, nameLength);
        const std::int64_t uncompressed = *reader.u32(at + 24);
        const std::int64_t attributes = *reader.u32(at + 38);
        directory.entries.push_back(Entry{
            core::replacingInvalidUtf8(
                std::string_view(reinterpret_cast<const char*>(name.data()), name.size())),
            uncompressed == 0xFFFFFFFF ? std::nullopt : std::optional(uncompressed),
            (attributes >> 28) == 0xA,
        });
        directory.records.push_back(
            Record{core::Bytes(name.begin(), name.end()), *reader.u32(at + 42), *reader.u32(at + 20)});
        at += kDirectoryHeaderBytes + nameLength + extraLength + commentLength;
    }
    directory.endsAtItsEndRecord = at == *end;
    return directory;
}

core::Result<std::string, Problem> IPAArchive::vetEntries(const std::vector<Entry>& entries,
                                                          std::int64_t byteLimit, std::int64_t entryLimit) {
    if (static_cast<std::int64_t>(entries.size()) > entryLimit)
        return core::Failure(Problem::withLimit(Case::tooManyEntries, entryLimit));
    std::int64_t sum = 0;
    std::set<std::string> apps;
    for (const Entry& entry : entries) {
        // Both terms are below 2^32 times 2^16 entries: the sum cannot overflow 64 bits.
        if (!entry.uncompressedSize || sum + *entry.uncompressedSize > byteLimit)
            return core::Failure(Problem::withLimit(Case::tooLargeUnpacked, byteLimit));
        sum += *entry.uncompressedSize;
        if (entry.isSymbolicLink)
            return core::Failure(Problem::withName(Case::symbolicLink, entry.name));
        if (entry.name.starts_with('/') || entry.name.starts_with('\\'))
            return core::Failure(Problem::withName(Case::absolutePath, entry.name));
        if (hasParentPiece(entry.name))
            return core::Failure(Problem::withName(Case::parentReference, entry.name));
        // The unpacker takes names as C strings and may take "\" for a separator: such a name
        // would not be unpacked under the name vetted here.
        if (entry.name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
            return core::Failure(Problem::of(Case::inconsistent));
        if (auto app = appFolderOf(entry.name))
            apps.insert(std::move(*app));
    }
    if (apps.size() != 1)
        return core::Failure(Problem::of(Case::noSingleAppInPayload));
    return *apps.begin();
}

bool IPAArchive::checkLocalHeaders(const Directory& directory, core::ByteView bytes) {
    return tilesExactly(directory, bytes, [&](const Record& record, std::int64_t directoryOffset) {
        return localEntryLength(record, directoryOffset, bytes);
    });
}

std::optional<std::int64_t> IPAArchive::localEntryLength(const Record& record, std::int64_t directoryOffset,
                                                         core::ByteView bytes) {
    const Reader reader(bytes);
    auto read = [&](std::int64_t at, std::int64_t length) -> std::optional<core::ByteView> {
        return reader.span(at, length);
    };
    return measureLocalEntry(record, std::min(directoryOffset, reader.size()), read);
}

std::optional<Problem> IPAArchive::checkUnpackedTree(const std::string& folder, std::int64_t byteLimit,
                                                     std::int64_t entryLimit) {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    auto visit = [&](const std::string&, const std::string& name,
                     const struct stat& status) -> std::optional<Problem> {
        if (S_ISLNK(status.st_mode))
            return Problem::withName(Case::symbolicLink, name);
        if (S_ISDIR(status.st_mode))
            return std::nullopt;
        ++count;
        // A sparse file counts its length, a file with more blocks than bytes its blocks.
        sum += std::max<std::int64_t>(status.st_size, std::int64_t{status.st_blocks} * 512);
        if (count > entryLimit)
            return Problem::withLimit(Case::tooManyEntries, entryLimit);
        if (sum > byteLimit)
            return Problem::withLimit(Case::tooLargeUnpacked, byteLimit);
        return std::nullopt;
    };
    return TreeWalk::run(folder, visit);
}

std::optional<Problem> IPAArchive::checkStaysInside(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return errno == ENOENT ? std::nullopt : std::optional(Problem::of(Case::couldNotUnpack));
    const std::string root = std::string(resolved) + "/";
    auto visit = [&](const std::string& path, const std::string&,
                     const struct stat&) -> std::optional<Problem> {
        char item[PATH_MAX];
        if (::realpath((folder + "/" + path).c_str(), item) == nullptr)
            return Problem::of(Case::couldNotUnpack);
        if (!std::string_view(item).starts_with(root))
            return Problem::withName(Case::parentReference, path);
        return std::nullopt;
    };
    return TreeWalk::run(folder, visit);
}

}  // namespace lumvane::apps

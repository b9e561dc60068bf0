#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::testing {

// One entry of a test archive. The data is stored as given (method 0) or deflated; `holeBytes`
// adds that many zero bytes of stored data that a sparse file leaves unwritten.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    std::uint32_t externalAttributes = 0100644u << 16;  // a regular file, rw-r--r--
    std::optional<std::uint32_t> uncompressedSize;      // what the headers claim; the real size else
    std::optional<std::string> localName;               // the local header's name; the directory's else
    bool descriptor = false;                            // flag bit 3 and a data descriptor
    bool descriptorSignature = true;
    std::int64_t holeBytes = 0;

    static ZipEntry folder(std::string name) {
        ZipEntry entry{std::move(name)};
        entry.externalAttributes = 040755u << 16;
        return entry;
    }
    static ZipEntry link(std::string name, std::string target) {
        ZipEntry entry{std::move(name), std::move(target)};
        entry.externalAttributes = 0120777u << 16;
        return entry;
    }
};

// Writes small ZIP archives, well formed unless told otherwise, for the vetting tables, the
// install tests, the benchmark and the fuzz seeds.
class ZipBuilder {
  public:
    std::string comment;
    std::string leadingBytes;   // before the first local header (a self-extractor stub)
    std::string trailingBytes;  // after the end record
    bool reverseDirectory = false;
    std::optional<std::uint16_t> recordCount;  // the end record's counts; the real count else

    ZipBuilder& add(ZipEntry entry) {
        entries_.push_back(std::move(entry));
        return *this;
    }

    // The archive as pieces at their offsets; what lies between them is zero.
    struct Piece {
        std::int64_t offset;
        std::string bytes;
    };
    std::vector<Piece> pieces(std::int64_t& size) const {
        std::vector<Piece> out;
        std::string directory;
        std::int64_t at = 0;
        if (!leadingBytes.empty())
            out.push_back({0, leadingBytes});
        at += static_cast<std::int64_t>(leadingBytes.size());
        std::vector<std::string> headers;
        for (const ZipEntry& entry : entries_) {
            const std::string stored = entry.deflate ? deflated(entry.data) : entry.data;
            const std::uint32_t crc = entry.holeBytes > 0 ? zeroCrc(entry) : crcOf(entry.data);
            const auto compressed = static_cast<std::uint32_t>(stored.size() + entry.holeBytes);
            const auto uncompressed = entry.uncompressedSize.value_or(
                static_cast<std::uint32_t>(entry.data.size() + entry.holeBytes));
            const std::uint16_t method = entry.deflate ? 8 : 0;
            const std::uint16_t flags = entry.descriptor ? 0x0008 : 0;
            const std::string& localName = entry.localName.value_or(entry.name);
            std::string local;
            put32(local, 0x04034b50);
            put16(local, 20);
            put16(local, flags);
            put16(local, method);
            put32(local, 0);  // time and date
            put32(local, entry.descriptor ? 0 : crc);
            put32(local, entry.descriptor ? 0 : compressed);
            put32(local, entry.descriptor ? 0 : uncompressed);
            put16(local, static_cast<std::uint16_t>(localName.size()));
            put16(local, 0);
            local += localName;
            local += stored;
            out.push_back({at, local});
            const std::int64_t offset = at;
            at += static_cast<std::int64_t>(local.size()) + entry.holeBytes;
            if (entry.descriptor) {
                std::string descriptor;
                if (entry.descriptorSignature)
                    put32(descriptor, 0x08074b50);
                put32(descriptor, crc);
                put32(descriptor, compressed);
                put32(descriptor, uncompressed);
                out.push_back({at, descriptor});
                at += static_cast<std::int64_t>(descriptor.size());
            }
            std::string header;
            put32(header, 0x02014b50);
            put16(header, 0x031E);  // made on Unix
            put16(header, 20);
            put16(header, flags);
            put16(header, method);
            put32(header, 0);
            put32(header, crc);
            put32(header, compressed);
            put32(header, uncompressed);
            put16(header, static_cast<std::uint16_t>(entry.name.size()));
            put16(header, 0);
            put16(header, 0);
            put16(header, 0);
            put16(header, 0);
            put32(header, entry.externalAttributes);
            put32(header, static_cast<std::uint32_t>(offset));
            header += entry.name;
            headers.push_back(header);
        }
        if (reverseDirectory)
            std::reverse(headers.begin(), headers.end());
        for (const auto& header : headers)
            directory += header;
        const std::int64_t directoryOffset = at;
        const std::uint16_t count = recordCount.value_or(static_cast<std::uint16_t>(entries_.size()));
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, count);
        put16(end, count);
        put32(end, static_cast<std::uint32_t>(directory.size()));
        put32(end, static_cast<std::uint32_t>(directoryOffset));
        put16(end, static_cast<std::uint16_t>(comment.size()));
        out.push_back({directoryOffset, directory + end + comment + trailingBytes});
        size = directoryOffset + static_cast<std::int64_t>(out.back().bytes.size());
        return out;
    }

    std::string bytes() const {
        std::int64_t size = 0;
        const auto laid = pieces(size);
        std::string all(static_cast<std::size_t>(size), '\0');
        for (const auto& piece : laid)
            all.replace(static_cast<std::size_t>(piece.offset), piece.bytes.size(), piece.bytes);
        return all;
    }

    // Writes the archive to `path`, leaving the holes unwritten; false on any failure.
    bool writeSparse(const std::string& path) const {
        std::int64_t size = 0;
        const auto laid = pieces(size);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = ::ftruncate(fd, size) == 0;
        for (const auto& piece : laid) {
            ok = ok && ::pwrite(fd, piece.bytes.data(), piece.bytes.size(), piece.offset) ==
                           static_cast<ssize_t>(piece.bytes.size());
        }
        return ::close(fd) == 0 && ok;
    }

  private:
    static void put16(std::string& out, std::uint16_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
    static void put32(std::string& out, std::uint32_t value) {
        put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }
    static std::uint32_t crcOf(const std::string& data) {
        return static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }
    // Holes stand for data nobody unpacks; their checksum is not computed.
    static std::uint32_t zeroCrc(const ZipEntry&) { return 0; }
    // Raw deflate, as ZIP stores it.
    static std::string deflated(const std::string& data) {
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

    std::vector<ZipEntry> entries_;
};

}  // namespace lumvane::testing

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"
#include "texts/Texts.h"

namespace lumvane::apps {

// Vets an uploaded app archive (a ZIP file) before an outside tool unpacks it, and the folder the
// tool writes while and after it runs. Only plain single-disk archives without a comment pass:
// zip64 structures, comments, bytes before the first entry or after the end record, gaps or
// overlaps between entries, and any disagreement between the directory and the local headers are
// refused. Every integer of the archive is little-endian and unsigned; positions and sums are held
// in 64 bits and every read is bounds-checked first, so hostile bytes give a problem, never a read
// outside the file. No state: every function may run on any thread at once.
struct IPAArchive {
    // Why an archive is refused. Two problems are equal when case and value are equal.
    struct Problem {
        enum class Case {
            tooManyEntries,        // more entries (or unpacked files) than `limit`
            tooLargeUnpacked,      // sizes adding up past `limit` bytes, or a size only zip64 holds
            symbolicLink,          // an entry or unpacked item `name` is a link
            absolutePath,          // an entry `name` starts with "/" or "\"
            parentReference,       // an entry `name` holds a ".." piece, or an item lies outside
            notAnArchive,          // no readable end record or directory
            noSingleAppInPayload,  // not exactly one app folder directly under "Payload"
            inconsistent,          // the layout disagrees with the directory, or a name holds "\" or NUL
            couldNotUnpack,        // the tool failed, or the unpacked folder could not be read
        };
        Case kind = Case::notAnArchive;
        std::int64_t limit = 0;
        std::string name;

        bool operator==(const Problem&) const = default;

        static Problem of(Case kind) { return Problem{kind, 0, {}}; }
        static Problem withLimit(Case kind, std::int64_t limit) { return Problem{kind, limit, {}}; }
        static Problem withName(Case kind, std::string name) { return Problem{kind, 0, std::move(name)}; }

        // The page's sentence for it; a byte limit is given in whole GiB (rounded down).
        core::LocalizedText message() const;
    };

    // One central directory header as the entry rules see it.
    struct Entry {
        std::string name;                              // UTF-8, every invalid sequence replaced by U+FFFD
        std::optional<std::int64_t> uncompressedSize;  // none for the zip64 marker 0xFFFFFFFF
        bool isSymbolicLink = false;                   // the top four bits of the external attributes are 0xA

        bool operator==(const Entry&) const = default;
    };

    // Where one entry's data lies, for the layout check.
    struct Record {
        core::Bytes name;  // exactly as stored in the directory
        std::int64_t entryOffset = 0;
        std::int64_t compressedSize = 0;
    };

    // The parsed central directory, one entry and one record per header in directory order.
    struct Directory {
        std::vector<Entry> entries;
        std::vector<Record> records;
        std::int64_t offset = 0;  // as the end record gives it
        std::int64_t end = 0;     // where the end record lies
        bool endsAtItsEndRecord = false;
    };

    // The name of the one app folder ("X.app") under "Payload" of the archive at `path`, or the
    // first problem found: the directory, then the entry rules in directory order, then the layout.
    // Maps the file for its end record and directory and reads the local headers with pread; never
    // reads an entry's data. Blocking.
    static core::Result<std::string, Problem> check(const std::string& path, std::int64_t byteLimit,
                                                    std::int64_t entryLimit);
    // The same over bytes already in memory (or mapped). Pure.
    static core::Result<std::string, Problem> checkBytes(core::ByteView bytes, std::int64_t byteLimit,
                                                         std::int64_t entryLimit);

    // The steps of checkBytes, usable alone. All pure.
    // The position of the last end record signature in the final 65,557 bytes; none below 22 bytes.
    static std::optional<std::int64_t> findEndRecord(core::ByteView bytes);
    static core::Result<Directory, Problem> readDirectory(core::ByteView bytes, std::int64_t entryLimit);
    // The app folder name, or the first entry rule broken.
    static core::Result<std::string, Problem> vetEntries(const std::vector<Entry>& entries,
                                                         std::int64_t byteLimit, std::int64_t entryLimit);
    // True when the end record closes the file and the local entries tile [0, offset) exactly.
    static bool checkLocalHeaders(const Directory& directory, core::ByteView bytes);
    // The whole length of the local entry of `record` (header, name, extra, data, descriptor),
    // none when any part runs past `directoryOffset` or disagrees with the directory.
    static std::optional<std::int64_t> localEntryLength(const Record& record, std::int64_t directoryOffset,
                                                        core::ByteView bytes);

    // Walks what an unpack tool has written to `folder` so far, links never followed: a link is
    // `symbolicLink` (its last path component); files are counted and their sizes (the larger of
    // length and allocated bytes) summed against the limits. A folder that does not exist yet
    // passes; an item that cannot be read is `couldNotUnpack`. Blocking.
    static std::optional<Problem> checkUnpackedTree(const std::string& folder, std::int64_t byteLimit,
                                                    std::int64_t entryLimit);
    // After the tool has ended: every item below `folder`, resolved, still lies inside it. An item
    // outside is `parentReference` with its path below the folder; an unreadable one
    // `couldNotUnpack`. Blocking.
    static std::optional<Problem> checkStaysInside(const std::string& folder);
};

}  // namespace lumvane::apps

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace lumvane::platform {

// A screen's framebuffer in POSIX shared memory: a header, then kSurfaceSlots pictures of
// height × bytesPerRow bytes each, BGRA, in the screen's native (portrait) size.
//
// The writer draws into the oldest slot, then makes it the newest. A reader copies the newest slot
// and then checks that slot's sequence: the writer reaches that slot again only after two further
// pictures, so a reader is never starved by a busy writer. `seed` moves before and after every
// write (odd while a picture is being written), so a reader that compares it before and after a
// copy sees any change.
inline constexpr std::uint32_t kSurfaceMagic = 0x4C565346;       // "LVSF"
inline constexpr std::uint32_t kSurfaceFormatBGRA = 0x42475241;  // 'BGRA'
inline constexpr std::uint32_t kSurfaceSlots = 3;
inline constexpr std::size_t kSurfaceHeaderBytes = 4096;

struct SurfaceHeader {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerRow;
    std::uint32_t pixelFormat;
    std::uint32_t slotCount;
    std::atomic<std::uint32_t> seed;
    std::atomic<std::uint32_t> latest;                       // index of the newest complete slot
    std::atomic<std::uint32_t> slotSequence[kSurfaceSlots];  // odd while that slot is written
};
static_assert(sizeof(SurfaceHeader) <= kSurfaceHeaderBytes);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the header is shared between processes");

// A mapped surface. Thread rule: the writer side is used by one thread; readers may be many, in
// any process, each with its own mapping.
class SurfaceMemory {
  public:
    // Makes a new segment `name` ("/..."), 0600, zero pixels. Nothing when it cannot be made.
    static std::unique_ptr<SurfaceMemory> create(const std::string& name, int width, int height);
    // Maps an existing segment read-only; nothing when it is missing or not a surface.
    static std::unique_ptr<SurfaceMemory> open(const std::string& name);
    ~SurfaceMemory();
    SurfaceMemory(const SurfaceMemory&) = delete;
    SurfaceMemory& operator=(const SurfaceMemory&) = delete;

    // The shared-memory segment a name stands for, told apart from a later one of the same name.
    struct Segment {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Segment&) const = default;
    };
    // The segment `name` stands for now; nothing when there is none.
    static std::optional<Segment> segmentOf(const std::string& name);

    const std::string& name() const { return name_; }
    // The segment this maps.
    const Segment& segment() const { return segment_; }
    int width() const { return static_cast<int>(header()->width); }
    int height() const { return static_cast<int>(header()->height); }
    int bytesPerRow() const { return static_cast<int>(header()->bytesPerRow); }
    std::uint32_t pixelFormat() const { return header()->pixelFormat; }
    std::uint32_t seed() const { return header()->seed.load(std::memory_order_acquire); }

    // A rectangle of pixels.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // Writer: copies a whole picture (height rows of `sourceBytesPerRow`) into the oldest slot and
    // publishes it. Requires: made by create().
    void publish(const std::uint8_t* pixels, int sourceBytesPerRow);

    // Writer, drawing a picture in place: beginPicture() takes the oldest slot from readers and
    // gives its index; its pixels (slotPixels) still hold the picture last published there.
    // copyFromNewest() copies areas of the newest picture into it (parts outside the picture are
    // left out), and endPicture() publishes it as the newest. Requires: made by create(); one
    // picture at a time.
    std::uint32_t beginPicture();
    void copyFromNewest(std::span<const Area> areas);
    void endPicture();
    // Writer: the pixels of slot `index`, height rows of bytesPerRow(). Requires: made by create().
    std::uint8_t* slotPixels(std::uint32_t index) { return slot(index); }
    // Writer: removes the segment's name (mappings stay valid).
    void unlink();

    // Reader: the newest complete picture and a token to check it after reading.
    struct Picture {
        const std::uint8_t* pixels;
        std::uint32_t slot;
        std::uint32_t sequence;
    };
    Picture newest() const;
    // Whether the picture stayed untouched since newest() gave it.
    bool intact(const Picture& picture) const;

  private:
    SurfaceMemory(std::string name, Segment segment, void* base, std::size_t size, bool owner)
        : name_(std::move(name)), segment_(segment), base_(base), size_(size), owner_(owner) {}
    SurfaceHeader* header() const { return static_cast<SurfaceHeader*>(base_); }
    std::uint8_t* slot(std::uint32_t index) const;

    std::string name_;
    Segment segment_;
    void* base_;
    std::size_t size_;
    bool owner_;
    // Writer: the slot of the picture begun and not yet published.
    std::uint32_t drawing_ = 0;
};

}  // namespace lumvane::platform

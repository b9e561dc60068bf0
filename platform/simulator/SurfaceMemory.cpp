/*
 * Shares a screen's pictures between one writer and many readers through mapped shared memory,
 * without locks. The writer calls beginPicture(), fills the slot, if need be with
 * copyFromNewest(), and then calls endPicture(); publish() runs that whole sequence for a finished
 * picture. A reader calls newest(), reads the pixels and then asks intact(), starting over when
 * the answer is false. Both sides meet only in the header's atomics: `latest` picks the slot, and
 * an odd slot sequence marks one being written.
 */
#include "platform/simulator/SurfaceMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace lumvane::platform {
namespace {

// For 100 × 200 pixels at 400 bytes per row this is 4096 + 3 × 200 × 400 = 244096. The size_t
// factor comes first so that the product is not computed in 32 bits.
std::size_t surfaceBytes(std::uint32_t height, std::uint32_t bytesPerRow) {
    return kSurfaceHeaderBytes + std::size_t{kSurfaceSlots} * height * bytesPerRow;
}

SurfaceMemory::Segment segmentOfFile(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::unique_ptr<SurfaceMemory> SurfaceMemory::create(const std::string& name, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const auto bytesPerRow = static_cast<std::uint32_t>(width) * 4;
    const std::size_t size = surfaceBytes(static_cast<std::uint32_t>(height), bytesPerRow);
    // O_EXCL makes this fail when the name exists, so a segment that others have mapped is not
    // resized or overwritten.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return nullptr;
    void* base = MAP_FAILED;
    struct stat info {};
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fstat(fd, &info) == 0) {
        base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    // The name was made above, so it is removed again; left behind, it would make the next
    // create() of that name fail.
    if (base == MAP_FAILED) {
        ::shm_unlink(name.c_str());
        return nullptr;
    }
    // This zeroes the counters and the magic. With `latest` at 0 and its sequence even, slot 0
    // counts as a complete picture of zero pixels before anything is published.
    auto* header = new (base) SurfaceHeader{};
    header->width = static_cast<std::uint32_t>(width);
    header->height = static_cast<std::uint32_t>(height);
    header->bytesPerRow = bytesPerRow;
    header->pixelFormat = kSurfaceFormatBGRA;
    header->slotCount = kSurfaceSlots;
    // The magic goes last: a reader that sees it sees a complete header.
    std::atomic_thread_fence(std::memory_order_release);
    header->magic = kSurfaceMagic;
    return std::unique_ptr<SurfaceMemory>(new SurfaceMemory(name, segmentOfFile(info), base, size, true));
}

std::unique_ptr<SurfaceMemory> SurfaceMemory::open(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    void* base = MAP_FAILED;
    std::size_t size = 0;
    // A new segment has size 0 until create() has called ftruncate, and reading a header beyond
    // the end of the segment would fault.
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= kSurfaceHeaderBytes) {
        size = static_cast<std::size_t>(info.st_size);
        base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (base == MAP_FAILED)
        return nullptr;
    const auto* header = static_cast<const SurfaceHeader*>(base);
    // The dimensions come from shared memory, so they are held against the segment's real size
    // before slot() computes addresses from them.
    const bool valid = header->magic == kSurfaceMagic && header->slotCount == kSurfaceSlots &&
                       header->bytesPerRow >= header->width * 4 &&
                       surfaceBytes(header->height, header->bytesPerRow) <= size;
    if (!valid) {
        ::munmap(base, size);
        return nullptr;
    }
    return std::unique_ptr<SurfaceMemory>(new SurfaceMemory(name, segmentOfFile(info), base, size, false));
}

std::optional<SurfaceMemory::Segment> SurfaceMemory::segmentOf(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    return known ? std::optional(segmentOfFile(info)) : std::nullopt;
}

// Unmaps only; the segment's name stays until unlink() is called.
SurfaceMemory::~SurfaceMemory() {
    ::munmap(base_, size_);
}

std::uint8_t* SurfaceMemory::slot(std::uint32_t index) const {
    return static_cast<std::uint8_t*>(base_) + kSurfaceHeaderBytes +
           std::size_t{index % kSurfaceSlots} * header()->height * header()->bytesPerRow;
}

void SurfaceMemory::publish(const std::uint8_t* pixels, int sourceBytesPerRow) {
    const SurfaceHeader* h = header();
    std::uint8_t* destination = slot(beginPicture());
    const std::size_t row = std::size_t{h->width} * 4;
    // create() sets bytesPerRow to width × 4, so rows have no padding there and equal strides
    // allow one block copy.
    if (sourceBytesPerRow == static_cast<int>(h->bytesPerRow)) {
        std::memcpy(destination, pixels, row * h->height);
    } else {
        for (std::uint32_t y = 0; y < h->height; ++y) {
            std::memcpy(destination + std::size_t{y} * h->bytesPerRow,
                        pixels + std::size_t{y} * sourceBytesPerRow, row);
        }
    }
    endPicture();
}

std::uint32_t SurfaceMemory::beginPicture() {
    SurfaceHeader* h = header();
    // After slot 2 comes (2 + 1) % 3 = 0. A relaxed load is enough because only the writer changes
    // `latest`.
    drawing_ = (h->latest.load(std::memory_order_relaxed) + 1) % kSurfaceSlots;
    h->seed.fetch_add(1, std::memory_order_acq_rel);
    // The sequence turns odd before any pixel changes. The fence below keeps the pixel writes from
    // becoming visible ahead of it, which intact() relies on.
    h->slotSequence[drawing_].fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    return drawing_;
}

void SurfaceMemory::copyFromNewest(std::span<const Area> areas) {
    const SurfaceHeader* h = header();
    const int width = static_cast<int>(h->width);
    const int height = static_cast<int>(h->height);
    const std::size_t bytesPerRow = h->bytesPerRow;
    // `latest` still names the previous picture until endPicture(), so source and destination are
    // different slots. Call this only between beginPicture() and endPicture().
    const std::uint8_t* from = slot(h->latest.load(std::memory_order_relaxed));
    std::uint8_t* to = slot(drawing_);
    for (const Area& area : areas) {
        // Clips the area to the picture: x = -10 with width 30 becomes columns 0 to 20, and an
        // area wholly outside is skipped.
        const int left = std::max(area.x, 0);
        const int top = std::max(area.y, 0);
        const int right = std::min(area.x + area.width, width);
        const int bottom = std::min(area.y + area.height, height);
        if (right <= left || bottom <= top)
            continue;
        const std::size_t row = static_cast<std::size_t>(right - left) * 4;
        const std::size_t start =
            static_cast<std::size_t>(top) * bytesPerRow + static_cast<std::size_t>(left) * 4;
        // Full-width rows without padding lie back to back, so they go in one copy.
        if (left == 0 && right == width && bytesPerRow == row) {
            std::memcpy(to + start, from + start, row * static_cast<std::size_t>(bottom - top));
            continue;
        }
        for (int y = top; y < bottom; ++y) {
            const std::size_t at = start + static_cast<std::size_t>(y - top) * bytesPerRow;
            std::memcpy(to + at, from + at, row);
        }
    }
}

void SurfaceMemory::endPicture() {
    SurfaceHeader* h = header();
    // The sequence turns even before `latest` names the slot, so a reader that follows `latest`
    // here finds a finished picture. The seed moves last, after the new picture can be found.
    h->slotSequence[drawing_].fetch_add(1, std::memory_order_release);
    h->latest.store(drawing_, std::memory_order_release);
    h->seed.fetch_add(1, std::memory_order_release);
}

void SurfaceMemory::unlink() {
    // A surface from open() does not own the name, so for it this does nothing.
    if (owner_)
        ::shm_unlink(name_.c_str());
}

SurfaceMemory::Picture SurfaceMemory::newest() const {
    const SurfaceHeader* h = header();
    for (;;) {
        const std::uint32_t index = h->latest.load(std::memory_order_acquire) % kSurfaceSlots;
        const std::uint32_t sequence = h->slotSequence[index].load(std::memory_order_acquire);
        // The writer may have started on this slot after `latest` was read; take the new newest.
        if ((sequence & 1) == 0)
            return {slot(index), index, sequence};
    }
}

bool SurfaceMemory::intact(const Picture& picture) const {
    // The fence keeps the caller's pixel reads ahead of the load below. A picture taken at
    // sequence 4 fails once the writer starts on its slot (5) and still fails when that is done
    // (6).
    std::atomic_thread_fence(std::memory_order_acquire);
    return header()->slotSequence[picture.slot].load(std::memory_order_acquire) == picture.sequence;
}

}  // namespace lumvane::platform

#include "picture/HardwareJPEG.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/Log.h"
#include "libyuv/scale.h"

namespace lumvane::picture {

namespace {

// Video range to full range in 8.8 fixed point: luma 16–235 to 0–255, chroma 16–240 to 0–255
// around 128, each within one level of the exact value. Values outside the range are clamped
// first. A plain loop over 16-bit products, which the compiler turns into vector code.
template <unsigned kTop, unsigned kFactor, unsigned kRounding>
void stretchPlane(const std::uint8_t* from, int fromStride, std::uint8_t* to, int width, int height) {
    static_assert((kTop - 16) * kFactor + kRounding <= 0xFFFF, "the products fit 16 bits");
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = from + static_cast<std::ptrdiff_t>(row) * fromStride;
        std::uint8_t* out = to + static_cast<std::ptrdiff_t>(row) * width;
        for (int column = 0; column < width; ++column) {
            const unsigned value = std::clamp<unsigned>(in[column], 16U, kTop);
            out[column] = static_cast<std::uint8_t>(((value - 16U) * kFactor + kRounding) >> 8);
        }
    }
}

// 255 / 219 and 255 / 224 in 8.8; the chroma's rounding keeps 128 at 128.
constexpr auto stretchLuma = stretchPlane<235, 298, 128>;
constexpr auto stretchChroma = stretchPlane<240, 291, 256>;

constexpr int kNoEncoderStatus = -1;

bool hasPlanes(const Picture& picture) {
    const auto rows = static_cast<std::size_t>(picture.height);
    const auto chromaRows = static_cast<std::size_t>(picture.chromaHeight());
    return picture.width > 0 && picture.height > 0 && picture.lumaStride >= picture.width &&
           picture.chromaStride >= picture.chromaWidth() &&
           picture.luma.size() >= static_cast<std::size_t>(picture.lumaStride) * rows &&
           picture.cb.size() >= static_cast<std::size_t>(picture.chromaStride) * chromaRows &&
           picture.cr.size() >= static_cast<std::size_t>(picture.chromaStride) * chromaRows;
}

}  // namespace

// One output size's encoder: a TurboJPEG handle, the full-range planes it reads (tightly packed)
// and the output buffer, large enough for any JPEG of that size.
struct HardwareJPEG::Session {
    static constexpr int kLargestSide = 65500;

    tjhandle handle = nullptr;
    Size size;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
    // The picture resized to `size`, still video range; used only when the sizes differ.
    std::vector<std::uint8_t> resizedLuma;
    std::vector<std::uint8_t> resizedCb;
    std::vector<std::uint8_t> resizedCr;
    unsigned char* output = nullptr;
    unsigned long outputCapacity = 0;

    explicit Session(Size outputSize) : size(outputSize) {}
    ~Session() {
        tjFree(output);
        if (handle != nullptr)
            tjDestroy(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int chromaWidth() const { return size.width / 2; }
    int chromaHeight() const { return size.height / 2; }

    // Makes the handle and the buffers; false when any of them cannot be made.
    bool start() {
        handle = tjInitCompress();
        if (handle == nullptr)
            return false;
        // A JPEG side is at most 65,500 pixels, and the library sizes its buffers with an int.
        if (size.width > kLargestSide || size.height > kLargestSide)
            return false;
        outputCapacity = tjBufSize(size.width, size.height, TJSAMP_420);
        if (outputCapacity == static_cast<unsigned long>(-1) ||
            outputCapacity > static_cast<unsigned long>(std::numeric_limits<int>::max())) {
            return false;
        }
        output = tjAlloc(static_cast<int>(outputCapacity));
        if (output == nullptr)
            return false;
        const auto lumaBytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
        const auto chromaBytes =
            static_cast<std::size_t>(chromaWidth()) * static_cast<std::size_t>(chromaHeight());
        luma.resize(lumaBytes);
        cb.resize(chromaBytes);
        cr.resize(chromaBytes);
        return true;
    }

    // Fills the full-range planes from `picture`, resizing it first when its size is not `size`
    // (an odd-sized picture therefore always goes through the copy).
    bool load(const Picture& picture) {
        const std::uint8_t* y = picture.luma.data();
        const std::uint8_t* u = picture.cb.data();
        const std::uint8_t* v = picture.cr.data();
        int lumaStride = picture.lumaStride;
        int chromaStride = picture.chromaStride;
        if (picture.width != size.width || picture.height != size.height) {
            resizedLuma.resize(luma.size());
            resizedCb.resize(cb.size());
            resizedCr.resize(cr.size());
            if (libyuv::I420Scale(y, lumaStride, u, chromaStride, v, chromaStride, picture.width,
                                  picture.height, resizedLuma.data(), size.width, resizedCb.data(),
                                  chromaWidth(), resizedCr.data(), chromaWidth(), size.width, size.height,
                                  libyuv::kFilterBox) != 0) {
                return false;
            }
            y = resizedLuma.data();
            u = resizedCb.data();
            v = resizedCr.data();
            lumaStride = size.width;
            chromaStride = chromaWidth();
        }
        stretchLuma(y, lumaStride, luma.data(), size.width, size.height);
        stretchChroma(u, chromaStride, cb.data(), chromaWidth(), chromaHeight());
        stretchChroma(v, chromaStride, cr.data(), chromaWidth(), chromaHeight());
        return true;
    }

    std::optional<std::string> compress(int jpegQuality) {
        std::array<const unsigned char*, 3> planes{luma.data(), cb.data(), cr.data()};
        std::array<int, 3> strides{size.width, chromaWidth(), chromaWidth()};
        unsigned long length = outputCapacity;
        if (tjCompressFromYUVPlanes(handle, planes.data(), size.width, strides.data(), size.height,
                                    TJSAMP_420, &output, &length, jpegQuality, TJFLAG_NOREALLOC) != 0) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(output), length);
    }
};

HardwareJPEG::HardwareJPEG() = default;
HardwareJPEG::~HardwareJPEG() = default;

HardwareJPEG::Size HardwareJPEG::outputSize(int width, int height, std::optional<int> maximumSide) {
    Size size{width & ~1, height & ~1};
    const int longer = std::max(size.width, size.height);
    if (!maximumSide || *maximumSide >= longer)
        return size;
    const auto shrink = [&](int side) {
        const auto scaled = static_cast<int>(static_cast<std::int64_t>(side) * *maximumSide / longer);
        return (scaled < 3 ? 2 : scaled) & ~1;
    };
    return {shrink(size.width), shrink(size.height)};
}

HardwareJPEG::Session* HardwareJPEG::session(Size size) {
    lastUse_[size] = frameNumber_;
    if (const auto found = sessions_.find(size); found != sessions_.end())
        return found->second.get();
    if (sessions_.size() >= kMaximumSizes) {
        auto oldest = sessions_.begin();
        for (auto each = sessions_.begin(); each != sessions_.end(); ++each) {
            if (lastUse_[each->first] < lastUse_[oldest->first])
                oldest = each;
        }
        lastUse_.erase(oldest->first);
        sessions_.erase(oldest);
    }
    auto made = std::make_unique<Session>(size);
    if (!made->start()) {
        // Nothing is kept, so the next request of this size tries again.
        lastUse_.erase(size);
        return nullptr;
    }
    return sessions_.emplace(size, std::move(made)).first->second.get();
}

std::optional<std::string> HardwareJPEG::encode(const Picture& picture, std::optional<int> maximumSide,
                                                double quality) {
    if (!hasPlanes(picture))
        return std::nullopt;
    const Size size = outputSize(picture.width, picture.height, maximumSide);
    if (size.width <= 1 || size.height <= 1)
        return std::nullopt;
    const int jpegQuality = static_cast<int>(std::clamp(std::lround(quality * 100.0), 1L, 100L));
    std::optional<std::string> bytes;
    bool started = true;
    {
        std::scoped_lock lock(lock_);
        Session* const encoder = session(size);
        if (encoder == nullptr) {
            started = false;
        } else if (encoder->load(picture)) {
            ++frameNumber_;
            bytes = encoder->compress(jpegQuality);
        }
    }
    if (!started) {
        // The library has no status of its own for a handle or buffer it could not make.
        core::log("could not start the JPEG encoder for " + std::to_string(size.width) + "×" +
                  std::to_string(size.height) + ": " + std::to_string(kNoEncoderStatus));
    }
    return bytes;
}

std::vector<HardwareJPEG::Size> HardwareJPEG::sizesForTest() const {
    std::scoped_lock lock(lock_);
    std::vector<Size> sizes;
    for (const auto& [size, session] : sessions_)
        sizes.push_back(size);
    return sizes;
}

std::int64_t HardwareJPEG::frameNumberForTest() const {
    std::scoped_lock lock(lock_);
    return frameNumber_;
}

}  // namespace lumvane::picture

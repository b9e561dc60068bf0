#pragma once

#include <memory>

namespace lumvane::core {

// Owning pointers to the handles that C libraries give out (OpenSSL, GLib and GStreamer,
// libplist, libarchive, turbojpeg, libqrencode…): the handle is freed with the library's own
// function when its owner goes, on every path out of a scope. The free function is named where
// the pointer is declared, `Owned<EVP_PKEY, EVP_PKEY_free>` or `Owned<void, plist_free>` (a
// library whose handle is a `void*` typedef), so this header needs none of the libraries' headers.
// The deleters hold no state: an owner is as small as the raw pointer. A null handle is never
// passed to the free function.

// Calls `release(handle)`. `release` must be a function of one argument: OpenSSL's OPENSSL_free
// is a macro and stays a call where it is needed.
template <auto release>
struct FreeWith {
    template <typename T>
    void operator()(T* handle) const {
        release(handle);
    }
};

template <typename T, auto release>
using Owned = std::unique_ptr<T, FreeWith<release>>;

}  // namespace lumvane::core

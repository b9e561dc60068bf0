/*
 * Reduces a request head and a peer address to the facts later code judges a sender by, refusing
 * nothing itself.
 */
#include "pageapi/Visitor.h"

#include "access/BrowserLabel.h"

namespace lumvane::pageapi {

Visitor Visitor::make(const http::RequestHead& head, const std::string& address) {
    // Without a User-Agent the label is made from an empty text and isAgent is false.
    const std::string userAgent = head.header("user-agent").value_or("");
    Visitor visitor;
    visitor.host = head.host();
    visitor.isSameOrigin = head.isSameOrigin();
    if (auto cookie = head.cookies.find(kSignInCookie); cookie != head.cookies.end())
        visitor.signInID = cookie->second;
    visitor.device = core::Device{access::browserLabel(userAgent), address};
    visitor.isAgent = userAgent.starts_with("lumvane/");
    return visitor;
}

}  // namespace lumvane::pageapi

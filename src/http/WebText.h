#pragma once

#include "texts/WebText.h"

namespace lumvane::http {

// The texts that replies carry: the page's texts, resolved in the visitor's language when written.
using WebText = core::WebText;

}  // namespace lumvane::http

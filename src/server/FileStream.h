#pragma once

#include <cstdint>

#include "base/Bytes.h"
#include "base/UniqueFd.h"
#include "exec/BlockingPool.h"
#include "server/StreamSource.h"

namespace lumvane::server {

// A sized streamed reply of an open file (a recorded movie): `head`, which must give `length` as
// its Content-Length, then the file's first `length` bytes, read in pieces on `blocking` a few
// pieces ahead of the writer, so that a file of any size holds the same little memory. A file that
// ends early or cannot be read ends the reply short, which closes its connection. `blocking` is
// borrowed: the server's route tasks, among which the reading runs, end before it goes.
ReplyStream fileReplyStream(core::Bytes head, core::UniqueFd file, std::uint64_t length,
                            core::BlockingPool& blocking);

}  // namespace lumvane::server

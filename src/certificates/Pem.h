#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificates/Certificate.h"
#include "certificates/Der.h"

// Reading PEM files (RFC 7468 as files found in the wild write it) and certificate files.
// Pure functions; any thread. PEM is read, never written.
namespace lumvane::certificates::pem {

// The decoded blocks of `label`, in file order. A line starts a block when it begins with
// "-----BEGIN <label>-----" (a second begin restarts it) and ends it when it begins with the
// end marker; body lines are trimmed of spaces and tabs; a body that is not strict base64 is
// skipped. Bytes that are not UTF-8 give no blocks.
std::vector<der::Bytes> blocks(std::string_view label, der::ByteView file);

// The label of the first "-----BEGIN " line, up to the next "-"; none without such a line.
std::optional<std::string> label(der::ByteView file);

// The certificates of a file: the file itself when it is one DER certificate, else every PEM
// "CERTIFICATE" block that is a certificate, in order. Unreadable blocks are skipped.
std::vector<Certificate> readCertificates(der::ByteView file);

}  // namespace lumvane::certificates::pem

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumvane::platform {

// The user's trust settings for TLS servers: the NSS database in $HOME/.pki/nssdb, which the
// browsers of this system read. Every call opens the database and closes it again, so a change
// of $HOME (tests) takes effect at the next call. Thread-safe (calls are serialised). Blocking.

// The database folder: "<home>/.pki/nssdb".
std::string userTrustFolder();

// True when the DER certificate is in the user's database and trusted as an authority that
// issues TLS server certificates ("C" in the SSL column). False without a database.
bool isTrustedForServers(std::span<const std::uint8_t> der);

// Adds the DER certificate to the user's database under `nickname`, trusted as an authority
// for TLS servers ("C,,"). Creates the database, with an empty password, when it is missing.
// Gives 0 on success, else the NSS error code.
int trustForServers(std::span<const std::uint8_t> der, const std::string& nickname);

// Firefox keeps its own database in each profile: the folders under "<home>/.mozilla/firefox"
// that hold one ("cert9.db"), sorted.
std::vector<std::string> firefoxTrustFolders();

// As the two above, in the database of `folder`; a missing database is made only when `create`.
bool isTrustedForServersIn(const std::string& folder, std::span<const std::uint8_t> der);
int trustForServersIn(const std::string& folder, std::span<const std::uint8_t> der,
                      const std::string& nickname, bool create);

}  // namespace lumvane::platform

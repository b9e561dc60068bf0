#include "platform/trust/TrustSettings.h"

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secitem.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/system/Folders.h"

namespace lumvane::platform {
namespace {

// NSS keeps process-wide state: one database open at a time, opened and closed under this lock.
std::mutex& nssLock() {
    static std::mutex lock;
    return lock;
}

// An open database for the length of one call.
class OpenDatabase {
  public:
    OpenDatabase(const std::string& folder, bool readOnly) {
        const std::string config = "sql:" + folder;
        PRUint32 flags = NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE;
        if (readOnly)
            flags |= NSS_INIT_READONLY;
        context_ = NSS_InitContext(config.c_str(), "", "", "", nullptr, flags);
    }
    ~OpenDatabase() {
        if (context_ != nullptr)
            NSS_ShutdownContext(context_);
    }
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    bool isOpen() const { return context_ != nullptr; }

  private:
    NSSInitContext* context_ = nullptr;
};

SECItem itemOf(std::span<const std::uint8_t> der) {
    SECItem item{};
    item.type = siDERCertBuffer;
    item.data = const_cast<unsigned char*>(der.data());
    item.len = static_cast<unsigned int>(der.size());
    return item;
}

}  // namespace

std::string userTrustFolder() {
    return homeFolder() + "/.pki/nssdb";
}

bool isTrustedForServers(std::span<const std::uint8_t> der) {
    return isTrustedForServersIn(userTrustFolder(), der);
}

int trustForServers(std::span<const std::uint8_t> der, const std::string& nickname) {
    return trustForServersIn(userTrustFolder(), der, nickname, true);
}

std::vector<std::string> firefoxTrustFolders() {
    std::vector<std::string> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(homeFolder() + "/.mozilla/firefox", error)) {
        std::error_code missing;
        if (entry.is_directory(missing) && std::filesystem::exists(entry.path() / "cert9.db", missing))
            folders.push_back(entry.path().string());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool isTrustedForServersIn(const std::string& folder, std::span<const std::uint8_t> der) {
    std::error_code error;
    if (!std::filesystem::exists(folder + "/cert9.db", error))
        return false;
    std::scoped_lock lock(nssLock());
    OpenDatabase database(folder, true);
    if (!database.isOpen())
        return false;
    SECItem item = itemOf(der);
    CERTCertificate* certificate = CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &item);
    if (certificate == nullptr)
        return false;
    // The database finds certificates by issuer and serial number: another certificate with the
    // same issuer and serial number is not the trusted one.
    CERTCertTrust trust{};
    const bool trusted = SECITEM_ItemsAreEqual(&certificate->derCert, &item) &&
                         CERT_GetCertTrust(certificate, &trust) == SECSuccess &&
                         (trust.sslFlags & CERTDB_TRUSTED_CA) == CERTDB_TRUSTED_CA;
    CERT_DestroyCertificate(certificate);
    return trusted;
}

int trustForServersIn(const std::string& folder, std::span<const std::uint8_t> der,
                      const std::string& nickname, bool create) {
    std::error_code error;
    if (create) {
        std::filesystem::create_directories(folder, error);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    } else if (!std::filesystem::exists(folder + "/cert9.db", error)) {
        return SEC_ERROR_BAD_DATABASE;
    }
    std::scoped_lock lock(nssLock());
    OpenDatabase database(folder, false);
    if (!database.isOpen())
        return PR_GetError();
    PK11SlotInfo* slot = PK11_GetInternalKeySlot();
    if (slot == nullptr)
        return PR_GetError();
    int status = 0;
    // A new database gets an empty password, so that nobody is asked for one.
    if (PK11_NeedUserInit(slot) && PK11_InitPin(slot, nullptr, "") != SECSuccess)
        status = PR_GetError();
    SECItem item = itemOf(der);
    CERTCertificate* certificate =
        status == 0 ? CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE)
                    : nullptr;
    if (status == 0 && certificate == nullptr)
        status = PR_GetError();
    if (certificate != nullptr) {
        CERTCertTrust trust{};
        if (!certificate->isperm &&
            PK11_ImportCert(slot, certificate, CK_INVALID_HANDLE, nickname.c_str(), PR_FALSE) != SECSuccess) {
            status = PR_GetError();
        } else if (CERT_DecodeTrustString(&trust, "C,,") != SECSuccess ||
                   CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), certificate, &trust) != SECSuccess) {
            status = PR_GetError();
        }
        CERT_DestroyCertificate(certificate);
    }
    PK11_FreeSlot(slot);
    return status;
}

}  // namespace lumvane::platform

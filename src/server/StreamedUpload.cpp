/*
 * Receives a file sent as a request body and hands it to its destination. StreamedUpload::start
 * admits the request, checks it, reserves space, and creates the file in a new folder;
 * Upload::write then adds the body up to the declared length, and finish admits the holder again
 * before the destination works on a blocking thread. An upload that fails goes through abandon or
 * abandonInBackground, which tell the hooks and the connection before the folder is removed. The
 * Upload is shared, and its last owner gives back the space held in UploadSpace.
 */
#include "server/StreamedUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/Digest.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "server/ClientConnection.h"
#include "server/FreeSpace.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"

namespace lumvane::server {
namespace {

// Atomic, so that two uploads starting at the same moment get different ids. The first id is 1.
std::atomic<std::uint64_t> gNextUpload{1};

// A random UUID in upper-case text; none when the system gives no random bytes, since a name that
// can be guessed could be made ready by someone else first.
std::optional<std::string> newUuidText() {
    auto random = core::randomBytes(16);
    if (!random)
        return std::nullopt;
    core::Bytes& bytes = *random;
    // Sets the version (4) and, below, the variant that a random UUID must carry, and leaves the
    // other bits random: 0xAB here becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give the usual groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// Reports a failure in the log instead of throwing, since it also runs as a task on the blocking
// pool. A path that does not exist is no error.
void removeItemLogging(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        core::log("could not remove " + path.filename().string() + ": " + error.message());
}

// Keeps letters and numbers of any script, not just ASCII, and a few marks that are common in file
// names.
bool isKeptCharacter(UChar32 first) {
    if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC))
        return true;
    if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
        return true;
    return first == ' ' || first == '.' || first == '_' || first == '-' || first == '(' || first == ')';
}

// The characters (grapheme clusters) of `name`, each cleaned.
std::vector<std::string> cleanedCharacters(const std::string& name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> result;
    // Without a break iterator the list stays empty, which safeFileName turns into a refusal.
    if (U_FAILURE(status))
        return result;
    characters->setText(text);
    // Each round covers the cluster from start up to but not including end, counted in UTF-16
    // units; char32At joins a surrogate pair into one code point.
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        std::string piece;
        // The first code point decides for the whole cluster: a letter keeps its combining
        // accents, and an emoji joined from several code points becomes a single "-".
        if (isKeptCharacter(text.char32At(start))) {
            text.tempSubStringBetween(start, end).toUTF8String(piece);
        } else {
            piece = "-";
        }
        result.push_back(std::move(piece));
    }
    return result;
}

// Gives "b.png" for "a/b.png" and "b" for "a/b/". Only "/" itself comes back with a slash, and the
// cleaning turns that into "-".
std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return path;
    return path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
}

// Closes the connection as well: part of the refused body may still be unread and would otherwise
// be taken for the next request.
void refuse(ClientConnection& connection, const http::RefusalReply& refusal) {
    connection.queue(refusalFor(connection, refusal, true));
}

}  // namespace

// Reserves the whole declared length for the holder before any byte is written, so uploads running
// side by side cannot pass the limit together. True means the caller must release the same number
// of bytes later.
bool UploadSpace::hold(const std::string& holder, std::int64_t bytes) {
    std::scoped_lock lock(mutex_);
    std::int64_t& held = bytes_[holder];
    // Subtracts from the limit instead of adding to what is held, so the sum cannot overflow. With
    // a limit of 100 and 70 held, 30 more fit (70 > 70 is false) and 31 do not (70 > 69).
    if (held > StreamedUpload::kHolderBytes - bytes) {
        // The lookup above created an entry for a holder that had none; a refusal must not leave
        // it behind.
        if (held == 0)
            bytes_.erase(holder);
        return false;
    }
    held += bytes;
    return true;
}

// Drops the entry once nothing is held, so the map lists only holders with uploads in progress.
void UploadSpace::release(const std::string& holder, std::int64_t bytes) {
    std::scoped_lock lock(mutex_);
    if (auto found = bytes_.find(holder); found != bytes_.end() && (found->second -= bytes) <= 0)
        bytes_.erase(found);
}

// heldBytes_ is set only after hold succeeded, so an upload refused for its share gives nothing
// back here.
StreamedUpload::Upload::~Upload() {
    close();
    if (heldBytes_ > 0)
        space_->release(holder_, heldBytes_);
}

// Writes at most what is left of the declared length and returns how much it took, or -1 when
// writing fails. With 10 bytes remaining and 16 given, it writes 10 and returns 10; the surplus
// stays with the caller.
std::int64_t StreamedUpload::Upload::write(const std::uint8_t* bytes, std::size_t count) {
    const auto taken =
        static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(count)));
    remaining_ -= static_cast<std::int64_t>(taken);
    // The system may write less than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    for (std::size_t written = 0; written < taken;) {
        const ssize_t n = ::write(fd_, bytes + written, taken - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        written += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(taken);
}

void StreamedUpload::Upload::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close do nothing. finish, forget and the destructor may each close the same
    // upload, and the old number could by then belong to another file.
    fd_ = -1;
}

int StreamedUpload::createFileInNewFolder(const std::filesystem::path& folder,
                                          const std::filesystem::path& file) {
    // An error here is not looked at, because the mkdir below then fails and reports it.
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // The folder must be made here and now: one that exists already may be someone else's.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return -1;
    // O_EXCL and O_NOFOLLOW make this fail rather than open an existing file or follow a link; the
    // modes give access to the owner alone.
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Turns the x-file-name header into the name used on disk, or none when it is missing, badly
// encoded or of a type not in `extensions`. "photos/My Cat?.PNG" gives "My Cat-.PNG" where "png"
// is allowed.
std::optional<std::string> StreamedUpload::safeFileName(const http::RequestHead& head,
                                                        const std::set<std::string>& extensions) {
    const auto header = head.header("x-file-name");
    if (!header)
        return std::nullopt;
    const auto decoded = http::percentDecode(*header);
    if (!decoded || !core::isValidUtf8(*decoded))
        return std::nullopt;
    std::vector<std::string> characters = cleanedCharacters(lastPathComponent(*decoded));
    std::size_t bytes = 0;
    for (const auto& character : characters)
        bytes += character.size();
    std::size_t first = 0;
    // Drops whole characters from the front until at most 200 bytes are left, so the extension at
    // the end survives and no character is cut in half. A name of 210 ASCII letters loses its
    // first 10.
    while (bytes > 200 && first < characters.size())
        bytes -= characters[first++].size();
    std::string name;
    for (std::size_t i = first; i < characters.size(); ++i)
        name += characters[i];
    const std::size_t dot = name.rfind('.');
    // Tested after the cut, since dropping characters can bring a dot to the front.
    if (name.empty() || name.front() == '.' || dot == std::string::npos)
        return std::nullopt;
    std::string extension = name.substr(dot + 1);
    // Lowers ASCII letters for the comparison only; the returned name keeps its case. `extensions`
    // must therefore hold lower-case entries without the dot.
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!extensions.contains(extension))
        return std::nullopt;
    return name;
}

std::shared_ptr<StreamedUpload::Upload> StreamedUpload::start(
    http::UploadRequest request, const UploadDestination& destination,
    const std::shared_ptr<ClientConnection>& connection, RequestGate& gate) {
    // Admission comes before the other checks, so a request that is not admitted learns nothing
    // from their refusals. No refusal is queued here, unlike in the steps below.
    const auto admission = admitOrReply(request.head, *connection, gate);
    if (!admission)
        return nullptr;
    // The length must be known beforehand: the space checks, the holder's share and remaining_ all
    // rest on it.
    if (!request.length)
        return refuse(*connection, http::RefusalReply::uploadNeedsLength()), nullptr;
    if (*request.length < 1)
        return refuse(*connection, http::RefusalReply::fileIsEmpty()), nullptr;
    if (*request.length > destination.maximumBytes) {
        refuse(*connection,
               http::RefusalReply{http::HTTPStatus::contentTooLarge, destination.tooLargeMessage, {}});
        return nullptr;
    }
    const auto name = safeFileName(request.head, destination.extensions);
    if (!name) {
        refuse(*connection,
               http::RefusalReply{http::HTTPStatus::unsupportedMediaType, destination.wrongTypeMessage, {}});
        return nullptr;
    }
    const auto& hooks = connection->routes().hooks;
    // A missing hook counts as having no simulator, so the upload is refused.
    const auto simulator = hooks->holderSimulator ? hooks->holderSimulator(*admission) : std::nullopt;
    if (!simulator)
        return refuse(*connection, http::RefusalReply::noSimulator()), nullptr;

    const auto folderName = newUuidText();
    if (!folderName) {
        core::log("an upload from " + connection->label() + " has no random folder name: not saved");
        return refuse(*connection, http::RefusalReply::couldNotSave()), nullptr;
    }
    auto upload = std::make_shared<Upload>();
    const auto temporary = std::filesystem::temp_directory_path();
    if (!leavesSpareSpace(temporary, *request.length)) {
        core::log("an upload of " + std::to_string(*request.length) + " bytes from " + connection->label() +
                  " would leave the disk short of space: refused");
        return refuse(*connection, http::RefusalReply::shortOfSpace()), nullptr;
    }
    upload->holder_ = admission->holderKey();
    upload->space_ = connection->routes().uploadSpace;
    // From here on each early return gives the share back by itself, since dropping `upload` runs
    // its destructor.
    if (!upload->space_->hold(upload->holder_, *request.length)) {
        core::log("an upload from " + connection->label() +
                  " would hold more than its share of space: refused");
        return refuse(*connection, http::RefusalReply::uploadsHoldEnough()), nullptr;
    }
    upload->heldBytes_ = *request.length;
    upload->id_ = gNextUpload++;
    upload->simulator_ = simulator;
    upload->folder_ = temporary / ("lumvane-upload-" + *folderName);
    // The name holds no slash and does not start with a dot, so the file lands directly in the new
    // folder.
    upload->file_ = upload->folder_ / *name;
    upload->length_ = *request.length;
    upload->remaining_ = *request.length;
    upload->admission_ = admission;
    upload->fd_ = createFileInNewFolder(upload->folder_, upload->file_);
    if (upload->fd_ < 0) {
        // The folder is not removed: it may not be this upload's.
        return refuse(*connection, http::RefusalReply::couldNotSave()), nullptr;
    }
    // The bytes in request.start go in first and count against remaining_, so later writes
    // continue right after them.
    if (upload->write(request.start.data(), request.start.size()) < 0) {
        // Neither the hooks nor the connection know of the upload yet, so closing and removing is
        // enough, without forget.
        upload->close();
        removeItemLogging(upload->folder_);
        refuse(*connection, http::RefusalReply::couldNotSave());
        return nullptr;
    }
    if (hooks->addUpload)
        hooks->addUpload(*admission, connection, upload->id_);
    connection->beginUpload(upload->id_, upload->length_);
    return upload;
}

// Removes the folder on the calling thread, which may block on the disk; abandonInBackground
// leaves that to the pool.
void StreamedUpload::abandon(Upload& upload, ClientConnection& connection) {
    forget(upload, connection);
    removeItemLogging(upload.folder_);
}

void StreamedUpload::forget(Upload& upload, ClientConnection& connection) {
    const auto& hooks = connection.routes().hooks;
    if (hooks->removeUpload)
        hooks->removeUpload(connection, upload.id_);
    connection.endUpload(upload.id_);
    upload.close();
}

void StreamedUpload::abandonInBackground(const std::shared_ptr<Upload>& upload, ClientConnection& connection,
                                         core::BlockingPool& blocking) {
    forget(*upload, connection);
    // The task owns a reference to the upload, so the holder's share stays taken until the folder
    // has been dealt with.
    blocking.post([upload] { removeItemLogging(upload->folder()); });
}

void StreamedUpload::finish(const std::shared_ptr<Upload>& upload, const UploadDestination& destination,
                            const std::shared_ptr<ClientConnection>& connection,
                            const std::shared_ptr<RequestGate>& gate, core::BlockingPool& blocking) {
    // Closed before the destination opens the file by its path, so no descriptor for writing is
    // left on it.
    upload->close();
    connection->endUpload(upload->id_);
    // Used twice: at once below, and by the destination, which gets a copy to ask again just
    // before it acts. None means the holder is still admitted. It owns what it captures, as it may
    // run long after this call returned.
    auto recheck = [upload, connection, gate]() -> std::optional<http::RefusalReply> {
        if (!upload->admission_ || connection->isClosed())
            return http::RefusalReply::sessionEnded();
        return gate->readmit(*upload->admission_);
    };
    if (auto refusal = recheck()) {
        core::log("an upload from " + connection->label() + " was whole after its session ended: not used");
        abandonInBackground(upload, *connection, blocking);
        connection->queue(refusalFor(*connection, *refusal, true));
        return;
    }
    if (!destination.finish) {
        abandonInBackground(upload, *connection, blocking);
        connection->queue(refusalFor(*connection, http::RefusalReply::notFound(), true));
        return;
    }
    // The destination's work runs on a blocking thread of its own; the folder goes when it is done.
    // Destinations run tools that act for minutes (an app install, adding media), hence the action
    // lane.
    auto work = [upload, connection, recheck, finish = destination.finish, &blocking]() mutable {
        // The destination must call this once it no longer needs the file, since nothing else
        // removes the folder. Until then the hooks still list the upload, because only forget,
        // reached through abandon, tells them. The pool is captured by reference and must outlive
        // the work.
        auto done = [upload, connection, &blocking] {
            blocking.post([upload, connection] { abandon(*upload, *connection); });
        };
        finish(ReceivedUpload{upload->simulator_, upload->file_, std::move(recheck)}, connection,
               std::move(done));
    };
    blocking.post(std::move(work), core::BlockingPool::Lane::Action);
}

}  // namespace lumvane::server

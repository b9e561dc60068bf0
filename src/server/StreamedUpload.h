#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "exec/BlockingPool.h"
#include "http/Replies.h"
#include "http/RequestHead.h"
#include "http/RequestReader.h"
#include "server/RequestGate.h"

namespace lumvane::server {

class ClientConnection;
class UploadSpace;

// What a finished upload hands to its destination. A plain value.
struct ReceivedUpload {
    std::optional<std::string> simulator;  // the simulator the uploader watched at the start
    std::filesystem::path file;
    // Whether the uploader may still be served: none while the same session goes on, else the
    // refusal to send. Call it before every step that changes the simulator.
    std::function<std::optional<http::RefusalReply>()> refusalNow;
};

// One upload route, given by the subsystem that uses the files (Routes.h).
struct UploadDestination {
    std::string path;
    std::int64_t maximumBytes = 0;
    std::set<std::string> extensions;  // lower case
    http::WebText tooLargeMessage;
    http::WebText wrongTypeMessage;
    // Answers on the connection and calls `done` once it no longer needs the file, which is then
    // removed with its folder. Called from a task of its own; it may take as long as it needs.
    std::function<void(ReceivedUpload, std::shared_ptr<ClientConnection>, std::function<void()> done)> finish;
};

// Takes a request body far larger than ordinary bodies straight into a file in a fresh temporary
// folder ("lumvane-upload-" + a UUID, mode 0700), then hands the file to the route's destination.
// The folder lives exactly as long as its upload.
class StreamedUpload {
  public:
    // The most that the uploads in progress of one holder may declare together.
    static constexpr std::int64_t kHolderBytes = 4'294'967'296;

    // One upload in progress, shared by the connection's request loop and the finishing task.
    // Its writes come from the request loop only.
    class Upload {
      public:
        ~Upload();
        // Writes the first `remaining` bytes of the chunk; the count taken, or -1 when the write
        // failed (the bytes count as taken all the same). Blocking.
        std::int64_t write(const std::uint8_t* bytes, std::size_t count);
        // Closes the file, ignoring errors.
        void close();
        std::int64_t remaining() const { return remaining_; }
        const std::filesystem::path& folder() const { return folder_; }
        const std::filesystem::path& file() const { return file_; }

      private:
        friend class StreamedUpload;
        std::uint64_t id_ = 0;
        std::optional<std::string> simulator_;
        std::filesystem::path folder_;
        std::filesystem::path file_;
        std::int64_t length_ = 0;
        std::shared_ptr<const Admission> admission_;
        std::shared_ptr<UploadSpace> space_;  // where the upload holds its share
        std::string holder_;                  // whose share of the upload space this upload holds
        std::int64_t heldBytes_ = 0;          // given back when the upload ends
        int fd_ = -1;
        std::int64_t remaining_ = 0;
    };

    // Admits the request and checks its length, its file name, the holder's simulator and the
    // space it needs (507 when the holder's uploads in progress would hold over kHolderBytes, or
    // the disk would keep less than kSpareDiskBytes free), then opens the file and writes the start
    // bytes. None after a closing refusal has been queued. Blocking (file work).
    static std::shared_ptr<Upload> start(http::UploadRequest request, const UploadDestination& destination,
                                         const std::shared_ptr<ClientConnection>& connection,
                                         RequestGate& gate);
    // The upload is whole: judges the admission again and hands the file to the destination in a
    // task of its own on the tool lane of `blocking`, or refuses and abandons it. Returns at once.
    // `blocking` is borrowed and must outlive the destination's work.
    static void finish(const std::shared_ptr<Upload>& upload, const UploadDestination& destination,
                       const std::shared_ptr<ClientConnection>& connection,
                       const std::shared_ptr<RequestGate>& gate, core::BlockingPool& blocking);
    // The same, with the file and folder removed as work on `blocking` (borrowed): a refused file
    // may be gigabytes, and this runs on the connection's strand. Returns at once.
    static void abandonInBackground(const std::shared_ptr<Upload>& upload, ClientConnection& connection,
                                    core::BlockingPool& blocking);

    // Makes `folder` (mode 0700), which must not exist yet, and in it the new file `file` (mode
    // 0600), never through a link; the open descriptor, or -1 when either step fails.
    static int createFileInNewFolder(const std::filesystem::path& folder, const std::filesystem::path& file);

    // Undoes everything this upload holds: its feeds entry, its body progress, its file and folder.
    // Another upload's state on the same connection is left alone. Blocking.
    static void abandon(Upload& upload, ClientConnection& connection);

    // The cleaned file name of "x-file-name" when its extension is one of `extensions`: decoded,
    // cut to its last path component, every character but letters, numbers, space and ". _ - ( )"
    // made "-", cut from the front to at most 200 bytes, not beginning with ".". None otherwise.
    static std::optional<std::string> safeFileName(const http::RequestHead& head,
                                                   const std::set<std::string>& extensions);

  private:
    // Undoes what the upload holds apart from its file: its feeds entry, its body progress, its
    // descriptor. Does not block.
    static void forget(Upload& upload, ClientConnection& connection);
};

// The bytes that each holder's uploads in progress have declared, kept by whoever builds the
// servers' routes so that a restarted server still counts the uploads that are finishing.
// Thread-safe.
class UploadSpace {
  public:
    // Holds `bytes` more for `holder`; false, holding nothing, when its uploads would then hold
    // over StreamedUpload::kHolderBytes.
    bool hold(const std::string& holder, std::int64_t bytes);
    // Gives back what hold() took.
    void release(const std::string& holder, std::int64_t bytes);

  private:
    std::mutex mutex_;
    std::map<std::string, std::int64_t> bytes_;  // Guarded by mutex_.
};

}  // namespace lumvane::server

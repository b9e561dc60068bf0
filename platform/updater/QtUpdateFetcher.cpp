/*
 * Gets the bytes of a feed or package and hands them, or the failure in words, to `done`. Local
 * files are read from a zero-delay timer, web addresses go through one network manager, and both
 * paths hold the result to `limit`. The handlers that call `done` are tied to State's context
 * object, so none of them runs once the fetcher is destroyed.
 */
#include "platform/updater/QtUpdateFetcher.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace lumvane::platform {

namespace {

constexpr int kTransferTimeoutMs = 60'000;

core::Bytes bytesOf(const QByteArray& data) {
    return core::Bytes(data.begin(), data.end());
}

}  // namespace

// Members are destroyed in reverse order: context goes first, which disconnects the handlers
// before the manager takes its running replies down.
struct QtUpdateFetcher::State {
    QNetworkAccessManager network;
    // Lives as long as the fetcher; answers posted for later are dropped once it is gone.
    QObject context;
};

QtUpdateFetcher::QtUpdateFetcher() : state_(std::make_unique<State>()) {
    state_->network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtUpdateFetcher::~QtUpdateFetcher() = default;

core::Result<core::Bytes, std::string> QtUpdateFetcher::readFileUrl(const std::string& url,
                                                                    std::size_t limit) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isLocalFile())
        return core::Failure(std::string("not a file address: ") + url);
    QFile file(address.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return core::Failure(file.errorString().toStdString());
    // One byte more than allowed is asked for, so a file that is too large shows itself without
    // being read whole: with a limit of 100, a 250-byte file gives 101 bytes and is refused.
    const QByteArray data = file.read(static_cast<qint64>(limit) + 1);
    if (static_cast<std::size_t>(data.size()) > limit)
        return core::Failure(std::string("larger than ") + std::to_string(limit) + " bytes");
    if (file.error() != QFileDevice::NoError)
        return core::Failure(file.errorString().toStdString());
    return bytesOf(data);
}

void QtUpdateFetcher::fetch(const std::string& url, std::size_t limit, FeedUpdateEngine::FetchDone done) {
    const QUrl address(QString::fromStdString(url));
    if (address.isLocalFile()) {
        auto answer = [url, limit, done = std::move(done)] { done(readFileUrl(url, limit)); };
        QTimer::singleShot(0, &state_->context, std::move(answer));
        return;
    }
    if (address.scheme() != "https" && address.scheme() != "http") {
        auto answer = [url, done = std::move(done)] {
            done(core::Failure("not a file or web address: " + url));
        };
        QTimer::singleShot(0, &state_->context, std::move(answer));
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = state_->network.get(request);
    auto shared = std::make_shared<FeedUpdateEngine::FetchDone>(std::move(done));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, limit](qint64 received, qint64 total) {
                         // `total` is -1 while the length is unknown, so the larger value counts:
                         // a declared length over the limit stops the transfer early, an
                         // undeclared one once too much has arrived. abort() finishes the reply
                         // with an error, which reaches `done` below.
                         if (static_cast<std::size_t>(std::max(received, total)) > limit)
                             reply->abort();
                     });
    QObject::connect(reply, &QNetworkReply::finished, &state_->context, [reply, limit, shared] {
        // Comes before any return, so every outcome frees the reply; deleting it outright is not
        // possible while its own signal is being handled.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            return (*shared)(core::Failure(reply->errorString().toStdString()));
        if (status < 200 || status > 299)
            return (*shared)(core::Failure("HTTP status " + std::to_string(status)));
        const QByteArray data = reply->readAll();
        if (static_cast<std::size_t>(data.size()) > limit)
            return (*shared)(core::Failure(std::string("larger than ") + std::to_string(limit) + " bytes"));
        (*shared)(bytesOf(data));
    });
}

bool openWithSystemInstaller(const std::string& path) {
    // True says that xdg-open was started, not that it found a handler or opened the package.
    return QProcess::startDetached("xdg-open", {QString::fromStdString(path)});
}

}  // namespace lumvane::platform

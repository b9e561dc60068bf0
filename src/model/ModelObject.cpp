/*
 * Gives the plain C++ model a Qt face: views read its values, hear of changes through signals and
 * ask for actions, all in Qt types. Single values are read from the model at the moment of the
 * call and announced by signals that relay ties to the model's fields. Five lists go another way:
 * they are rebuilt as row maps and handed to row models when a field they draw on changes.
 * Requests carry ids, kinds and types as text, which is parsed before the model is called. The
 * constructor registers the observers before it fills the lists, and the destructor must take them
 * off again, because the shared model can live longer than this object.
 */
#include "model/ModelObject.h"

#include "access/Access.h"
#include "core/GridColor.h"
#include "model/AccessTypeName.h"
#include "model/LineupRows.h"
#include "model/StageHeadline.h"
#include "texts/Texts.h"

namespace lumvane::shell {
namespace {

// None and an empty string both come out as an empty QString, so a view cannot tell them apart.
// The bytes are read as UTF-8.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QString text(const access::Uuid& id) {
    return QString::fromStdString(id.text());
}

// The way back from the id text that the rows carry. Text that does not parse gives none, and what
// none means is left to the caller: most actions then do nothing, while selectAccess passes it on.
std::optional<access::Uuid> uuidOf(const QString& id) {
    return access::Uuid::parse(id.toStdString());
}

// The reverse of the optional overload of text: an empty string stands for no value, so a view can
// pass "" for "no simulator".
std::optional<std::string> optionalText(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    return value.toStdString();
}

// A missing date becomes an invalid QVariant rather than some early date, so a view can test for
// it. Qt dates count whole milliseconds, so a finer part is cut off: 1.2345 s after the epoch
// becomes 1234 ms.
QVariant dateOf(const std::optional<core::WallTime>& date) {
    if (!date)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
}

// The date must be valid, since Qt leaves the milliseconds of an invalid one undefined. The second
// cast brings them to the wall clock's own unit, whatever that is.
core::WallTime wallTimeOf(const QDateTime& date) {
    return core::WallTime(std::chrono::duration_cast<core::WallTime::duration>(
        std::chrono::milliseconds(date.toMSecsSinceEpoch())));
}

// Must stay in step with sheetOf, which reads these names back. The choice tests for one kind and
// calls the rest "reminder", so a third kind added to the enum would get that name without any
// compiler warning.
QString sheetName(const std::optional<CertificateSheetKind>& kind) {
    if (!kind)
        return {};
    return *kind == CertificateSheetKind::installOnThisMac ? QStringLiteral("installOnThisMac")
                                                           : QStringLiteral("reminder");
}

// An unknown name and an empty one both give none. That is how a view closes the sheet: it sets
// the empty name that sheetName gives for none.
std::optional<CertificateSheetKind> sheetOf(const QString& name) {
    if (name == QLatin1String("installOnThisMac"))
        return CertificateSheetKind::installOnThisMac;
    if (name == QLatin1String("reminder"))
        return CertificateSheetKind::reminder;
    return std::nullopt;
}

// Puts the access and its lease into one flat row. The keys must match the column names given to
// presences_ in the constructor.
QVariantMap presenceRow(const Presence& presence) {
    return {{"accessID", text(presence.access.id)},
            {"name", QString::fromStdString(access::displayName(presence.access))},
            {"browser", QString::fromStdString(presence.lease.browser)},
            {"address", QString::fromStdString(presence.lease.address)},
            {"since", dateOf(presence.lease.since)},
            {"lastTouch", dateOf(presence.lease.lastTouch)}};
}

// The picture's own pixels, kept alive by the image that shows them: no copy per frame.
QImage shownPicture(std::shared_ptr<const imaging::Image> image) {
    // A null QImage stands for no picture, so callers need no check of their own.
    if (!image || !image->isValid())
        return {};
    // The pointer and sizes are read before the shared pointer is moved below, because the move
    // leaves image empty.
    const auto* pixels = image->pixels.data();
    const int width = image->width;
    const int height = image->height;
    // QImage does not own a buffer passed to it, so a shared pointer on the heap holds the
    // picture. Qt calls the cleanup function once the last QImage sharing this buffer is gone, and
    // deleting the keeper there drops the hold. Until then the pixels stay valid even if the model
    // has moved on to a newer frame.
    auto* keeper = new std::shared_ptr<const imaging::Image>(std::move(image));
    // The stride is four bytes a pixel with no padding at the row's end: a picture 100 pixels wide
    // has rows of 400 bytes. Because the buffer is passed as const, Qt copies it before any write,
    // so the model's picture stays untouched. RGB32 ignores the fourth byte, so the picture is
    // drawn opaque.
    return QImage(
        pixels, width, height, width * 4, QImage::Format_RGB32,
        [](void* held) { delete static_cast<std::shared_ptr<const imaging::Image>*>(held); }, keeper);
}

std::vector<QVariantMap> presenceRows(const std::vector<Presence>& presences) {
    std::vector<QVariantMap> rows;
    for (const auto& presence : presences)
        rows.push_back(presenceRow(presence));
    return rows;
}

QString familyName(simulators::SimulatorFamily family) {
    return QString::fromStdString(std::string(simulators::rawText(family)));
}

QString lineupKindName(LineupRow::Kind kind) {
    // The switch has no default, so that a compiler with switch warnings can point out a kind
    // added later. The return after it serves a value outside the enum; the other switches here
    // follow the same pattern.
    switch (kind) {
        case LineupRow::Kind::groupTitle:
            return QStringLiteral("groupTitle");
        case LineupRow::Kind::simulator:
            return QStringLiteral("simulator");
        case LineupRow::Kind::person:
            return QStringLiteral("person");
        case LineupRow::Kind::noneBooted:
            return QStringLiteral("noneBooted");
    }
    return {};
}

}  // namespace

// The column names given to the row models repeat the keys that the publish methods put in their
// maps, so a key added or renamed in one place needs the same change in the other.
ModelObject::ModelObject(std::shared_ptr<ModelCore> model, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      accesses_(new ModelRows({"id", "name", "type", "typeName", "label", "isOn", "isLocal", "isGuest",
                               "expiresAt", "simulatorID"},
                              this)),
      presences_(new ModelRows({"accessID", "name", "browser", "address", "since", "lastTouch"}, this)),
      linkItems_(new ModelRows({"id", "title"}, this)),
      uses_(new ModelRows({"id", "line"}, this)),
      lineup_(new ModelRows(
          {"kind", "title", "detail", "simulatorID", "family", "connected", "accessID", "isElsewhere"}, this,
          {"kind", "family", "simulatorID", "accessID", "isElsewhere"})) {
    // The observers and their removers refer to the model's fields through this reference. It
    // stays valid because model_ shares ownership of the model until after the destructor's body
    // has run.
    auto& core = *model_;
    relay(core.isSharingOn, &ModelObject::isSharingOnChanged);
    // isSharing is worked out from two fields, the sharing state and whether the install sheet is
    // waiting, so a change of either must announce it. A signal for a derived value needs a relay
    // from each field it depends on, or views keep showing the old value.
    relay(core.isSharingOn, &ModelObject::isSharingChanged);
    relay(core.certificateSheet, &ModelObject::isSharingChanged);
    relay(core.certificateSheet, &ModelObject::certificateSheetChanged);
    // The presented sheet also depends on the welcome: it is none until the welcome has decided
    // and while it shows. So the two welcome fields below announce it too, even when the requested
    // sheet itself stays the same.
    relay(core.certificateSheet, &ModelObject::presentedCertificateSheetChanged);
    relay(core.isWelcomeDecided, &ModelObject::presentedCertificateSheetChanged);
    relay(core.isWelcomeShown, &ModelObject::presentedCertificateSheetChanged);
    relay(core.installProblem, &ModelObject::installProblemChanged);
    relay(core.certificateProblem, &ModelObject::certificateProblemChanged);
    relay(core.certificate, &ModelObject::certificateChanged);
    // The same signal has a second source here: a new link address announces it even though the
    // served certificate has not changed.
    relay(core.selectedAddress, &ModelObject::certificateChanged);
    relay(core.isCertificateTrustedOnThisMac, &ModelObject::isCertificateTrustedOnThisMacChanged);
    relay(core.selectedAddress, &ModelObject::selectedAddressChanged);
    relay(core.localIPAddress, &ModelObject::localIPAddressChanged);
    relay(core.usesLocalIP(), &ModelObject::usesLocalIPChanged);
    relay(core.selectedAccessID, &ModelObject::selectedAccessIDChanged);
    relay(core.stageImage(), &ModelObject::stageImageChanged);
    relay(core.stageGreyImage(), &ModelObject::stageGreyImageChanged);
    relay(core.hasStageImage, &ModelObject::hasStageImageChanged);
    relay(core.stageQuarterTurns, &ModelObject::stageQuarterTurnsChanged);
    relay(core.stageDeviceID, &ModelObject::stageDeviceIDChanged);
    relay(core.shownSimulator, &ModelObject::shownSimulatorChanged);
    relay(core.screenPoints, &ModelObject::screenPointsChanged);
    relay(core.videoMessage, &ModelObject::videoMessageChanged);
    relay(core.isStageShown, &ModelObject::isStageShownChanged);
    // Four fields feed one geometry signal. It is not merged: if both the shown simulator and its
    // screen size change, it is emitted twice, so what listens to it should be cheap or able to
    // run again.
    relay(core.screenPoints, &ModelObject::stageGeometryChanged);
    relay(core.shownSimulator, &ModelObject::stageGeometryChanged);
    relay(core.stageDeviceID, &ModelObject::stageGeometryChanged);
    relay(core.listedSimulators, &ModelObject::stageGeometryChanged);
    relay(core.grid(), &ModelObject::gridChanged);
    relay(core.isWindowActive, &ModelObject::isWindowActiveChanged);
    relay(core.showsLineup, &ModelObject::showsLineupChanged);
    relay(core.showsPanel, &ModelObject::showsPanelChanged);
    relay(core.isSharePresented, &ModelObject::isSharePresentedChanged);
    relay(core.isWelcomeDecided, &ModelObject::isWelcomeDecidedChanged);
    relay(core.isWelcomeShown, &ModelObject::isWelcomeShownChanged);
    relay(core.welcomeRequest, &ModelObject::welcomeRequestChanged);
    relay(core.loginItemStatus, &ModelObject::loginItemStatusChanged);
    relay(core.loginItemProblem, &ModelObject::loginItemProblemChanged);
    relay(core.notificationStatus, &ModelObject::notificationStatusChanged);
    relay(core.app, &ModelObject::appChanged);
    relay(core.saveProblem, &ModelObject::saveProblemChanged);
    relay(core.accessFileProblem, &ModelObject::accessFileProblemChanged);
    relay(core.xcode, &ModelObject::xcodeChanged);
    // The picture figure for a holder comes from its video reading or else from its frame link, so
    // both fields announce the same signal.
    relay(core.links, &ModelObject::linksChanged);
    relay(core.videoReadings, &ModelObject::linksChanged);
    relay(core.listedSimulators, &ModelObject::listedSimulatorsChanged);

    // The lists are rebuilt only when what they show changed.
    auto accessesChanged = [this] { publishAccesses(); };
    // The observer is registered inside the capture, while the remover is being built, so its id
    // is at hand for the matching unobserve and the two cannot drift apart.
    unobserve_.push_back(
        [&core, id = core.accesses.observe(accessesChanged)] { core.accesses.unobserve(id); });
    // An access row's label comes from a snapshot of the model, not from the access alone, so a
    // new listing of simulators rebuilds these rows as well.
    unobserve_.push_back([&core, id = core.listedSimulators.observe(accessesChanged)] {
        core.listedSimulators.unobserve(id);
    });
    unobserve_.push_back([&core, id = core.presences.observe([this] { publishPresences(); })] {
        core.presences.unobserve(id);
    });
    unobserve_.push_back([&core, id = core.linkItems.observe([this] { publishLinkItems(); })] {
        core.linkItems.unobserve(id);
    });
    unobserve_.push_back([&core, id = core.menuBarUses.observe([this] { publishUses(); })] {
        core.menuBarUses.unobserve(id);
    });
    unobserve_.push_back(
        [&core, id = core.lineup.observe([this] { publishLineup(); })] { core.lineup.unobserve(id); });
    // Observers hear of changes only, and the model may already hold data by now, so the lists are
    // filled once by hand. Without this they would stay empty until the next change.
    publishAccesses();
    publishPresences();
    publishLinkItems();
    publishUses();
    publishLineup();
}

ModelObject::~ModelObject() {
    // The observers hold a bare pointer to this object. They must go before its members do, or a
    // later change in the model would call into a destroyed object.
    for (const auto& unobserve : unobserve_)
        unobserve();
}

template <typename T>
void ModelObject::relay(const Observed<T>& field, void (ModelObject::*signal)()) {
    // Q_EMIT expands to nothing, so this is a plain call through a member pointer. The field is
    // kept by reference for the remover, so it must belong to the model and not be a temporary.
    const auto id = field.observe([this, signal] { Q_EMIT(this->*signal)(); });
    unobserve_.push_back([&field, id] { field.unobserve(id); });
}

void ModelObject::publishAccesses() {
    // One snapshot serves the whole loop, so the labels of all rows are worked out from the same
    // state.
    const auto snapshot = model_->snapshot();
    std::vector<QVariantMap> rows;
    for (const auto& access : model_->accesses.get()) {
        rows.push_back(
            {{"id", text(access.id)},
             {"name", QString::fromStdString(access::displayName(access))},
             {"type", QString::fromStdString(std::string(access::accessTypeText(access.accessType)))},
             {"typeName", QString::fromStdString(localizedName(access.accessType))},
             {"label", QString::fromStdString(snapshot.accessLabel(access))},
             {"isOn", !access.isPaused},
             {"isLocal", access.isLocal},
             {"isGuest", access.isGuest},
             {"expiresAt", dateOf(access.expiresAt)},
             {"simulatorID", text(access.simulatorID)}});
    }
    accesses_->setRows(std::move(rows));
}

void ModelObject::publishPresences() {
    presences_->setRows(presenceRows(model_->presences.get()));
}

void ModelObject::publishLinkItems() {
    std::vector<QVariantMap> rows;
    for (const auto& item : model_->linkItems.get())
        rows.push_back({{"id", text(item.id)}, {"title", QString::fromStdString(item.title)}});
    linkItems_->setRows(std::move(rows));
}

void ModelObject::publishUses() {
    std::vector<QVariantMap> rows;
    for (const auto& use : model_->menuBarUses.get())
        rows.push_back({{"id", text(use.id)}, {"line", QString::fromStdString(use.line)}});
    uses_->setRows(std::move(rows));
}

void ModelObject::publishLineup() {
    std::vector<QVariantMap> rows;
    // lineupRows flattens the nested lineup into a single list in which titles, simulators and
    // people are rows of different kinds. The columns are the same for all of them, and a row
    // without a presence gets an empty accessID.
    for (const auto& row : lineupRows(model_->lineup.get())) {
        rows.push_back({{"kind", lineupKindName(row.kind)},
                        {"title", QString::fromStdString(row.title)},
                        {"detail", QString::fromStdString(row.detail)},
                        {"simulatorID", QString::fromStdString(row.simulatorID)},
                        {"family", QString::fromStdString(row.family)},
                        {"connected", static_cast<qint64>(row.connected)},
                        {"accessID", row.presence ? text(row.presence->access.id) : QString()},
                        {"isElsewhere", row.isElsewhere}});
    }
    lineup_->setRows(std::move(rows));
}

QString ModelObject::certificateSheet() const {
    return sheetName(model_->certificateSheet.get());
}

void ModelObject::setCertificateSheet(const QString& kind) {
    // Writes the field directly, unlike openCertificateSheet, which also closes the share popover
    // and brings up the main window. An empty or unknown name closes the sheet.
    model_->certificateSheet.set(sheetOf(kind));
}

QString ModelObject::presentedCertificateSheet() const {
    return sheetName(model_->presentedCertificateSheet());
}

QString ModelObject::installProblem() const {
    return text(model_->installProblem.get());
}

QString ModelObject::certificateProblem() const {
    return text(model_->certificateProblem.get());
}

bool ModelObject::isCertificateOwn() const {
    // No certificate served counts as not the user's own.
    const auto& served = model_->certificate.get();
    return served && served->isOwn;
}

QString ModelObject::certificateDownloadURL() const {
    return text(model_->certificateDownloadURL());
}

QString ModelObject::selectedAddress() const {
    return text(model_->selectedAddress.get());
}

QString ModelObject::localIPAddress() const {
    return text(model_->localIPAddress.get());
}

QString ModelObject::selectedAccessID() const {
    const auto& id = model_->selectedAccessID.get();
    return id ? text(*id) : QString();
}

QImage ModelObject::stageImage() const {
    // Cheap to call for each frame: the returned QImage shares the model's pixels and keeps them
    // alive for as long as it is used.
    return shownPicture(model_->stageImage().get());
}

QImage ModelObject::stageGreyImage() const {
    return shownPicture(model_->stageGreyImage().get());
}

QString ModelObject::stageFamily() const {
    return familyName(model_->snapshot().stageFamily());
}

QSizeF ModelObject::stageScreenPoints() const {
    const auto points = model_->snapshot().stageScreenPoints();
    return {points.width, points.height};
}

QString ModelObject::gridColor() const {
    return QString::fromStdString(std::string(core::rawValue(model_->grid().get().color)));
}

void ModelObject::setGridColor(const QString& rawValue) {
    // An unknown colour name is dropped and the stored colour stays as it is.
    if (auto color = core::gridColorFromRawValue(rawValue.toStdString()))
        model_->setGridColor(*color);
}

QString ModelObject::stageDeviceID() const {
    return text(model_->stageDeviceID.get());
}

QString ModelObject::shownSimulatorName() const {
    const auto& shown = model_->shownSimulator.get();
    return shown ? QString::fromStdString(shown->name) : QString();
}

QSizeF ModelObject::screenPoints() const {
    const auto& points = model_->screenPoints.get();
    // Without known points this is a default QSizeF, which Qt treats as invalid (-1 by -1) and not
    // as an empty size of 0 by 0.
    return points ? QSizeF(points->width, points->height) : QSizeF();
}

QString ModelObject::videoMessage() const {
    return QString::fromStdString(model_->videoMessage.get());
}

QVariantMap ModelObject::welcomeRequest() const {
    const auto& request = model_->welcomeRequest.get();
    // An empty map means that nothing is asked for, so a view can test for the "kind" key.
    if (!request)
        return {};
    return {{"kind", request->kind == WelcomeGate::Sheet::Kind::welcome ? "welcome" : "whatsNew"},
            {"build", static_cast<qint64>(request->build)}};
}

QString ModelObject::loginItemStatus() const {
    switch (model_->loginItemStatus.get()) {
        case LoginItemStatus::notRegistered:
            return QStringLiteral("notRegistered");
        case LoginItemStatus::enabled:
            return QStringLiteral("enabled");
        case LoginItemStatus::requiresApproval:
            return QStringLiteral("requiresApproval");
        case LoginItemStatus::notFound:
            return QStringLiteral("notFound");
    }
    return {};
}

QString ModelObject::loginItemProblem() const {
    const auto& problem = model_->loginItemProblem.get();
    return problem ? QString::fromStdString(problem->message) : QString();
}

bool ModelObject::loginItemNeedsApproval() const {
    const auto& problem = model_->loginItemProblem.get();
    return problem && problem->needsApproval;
}

QString ModelObject::notificationStatus() const {
    switch (model_->notificationStatus.get()) {
        case core::NotificationAuthorization::notDetermined:
            return QStringLiteral("notDetermined");
        case core::NotificationAuthorization::denied:
            return QStringLiteral("denied");
        case core::NotificationAuthorization::authorized:
            return QStringLiteral("authorized");
    }
    return {};
}

QVariantMap ModelObject::app() const {
    const auto& app = model_->app.get();
    if (!app)
        return {};
    return {{"identifier", QString::fromStdString(app->identifier)},
            {"name", QString::fromStdString(app->name)}};
}

QString ModelObject::saveProblem() const {
    return text(model_->saveProblem.get());
}

QString ModelObject::accessFileProblem() const {
    return text(model_->accessFileProblem.get());
}

QString ModelObject::xcodeVersion() const {
    const auto& xcode = model_->xcode.get();
    return xcode ? text(xcode->version) : QString();
}

void ModelObject::openCertificateSheet(const QString& kind) {
    // An unknown kind is ignored here, whereas setting the certificateSheet property to it would
    // close the sheet.
    if (const auto sheet = sheetOf(kind))
        model_->openCertificateSheet(*sheet);
}

void ModelObject::importOwnCertificate(const QStringList& paths) {
    std::vector<std::string> files;
    for (const auto& path : paths)
        files.push_back(path.toStdString());
    // The answer comes later, when this object may already be gone. QPointer turns null when its
    // object is destroyed, so a late answer is dropped instead of reaching freed memory. On
    // success the problem is none and the signal carries an empty text.
    model_->importOwnCertificate(std::move(files), [self = QPointer<ModelObject>(this)](auto problem) {
        if (self)
            Q_EMIT self->importFinished(text(problem));
    });
}

QString ModelObject::certificateExpiryText() const {
    return text(model_->certificateExpiryText(core::Clock::system().now()));
}

bool ModelObject::canCreateAccess(const QString& name, const QString& simulatorID) const {
    return model_->canCreateAccess(name.toStdString(), optionalText(simulatorID));
}

QString ModelObject::createAccess(const QString& name, const QString& type, const QString& simulatorID,
                                  int days) {
    // An unknown type text falls back to viewOnly, so the access is still created; setAccessType,
    // by contrast, ignores a type it does not know.
    const auto created = model_->createAccess(
        name.toStdString(),
        access::accessTypeFromText(type.toStdString()).value_or(access::AccessType::viewOnly),
        optionalText(simulatorID), days);
    if (!created) {
        // The signal goes out before the return, so a directly connected handler has the message
        // before the caller sees the empty id. An empty id therefore means failure, and the reason
        // comes by signal alone.
        Q_EMIT creationFailed(QString::fromStdString(access::message(created.error()).text()));
        return {};
    }
    return text(created->id);
}

void ModelObject::selectAccess(const QString& id) {
    // Text that is not an id is passed on as none, which clears the selection. The other id
    // methods here do nothing in that case.
    model_->selectAccess(uuidOf(id));
}

void ModelObject::copyLink(const QString& id) {
    if (const auto uuid = uuidOf(id))
        model_->copyLink(*uuid);
}

bool ModelObject::accessIsOn(const QString& id) const {
    const auto uuid = uuidOf(id);
    return uuid && model_->accessIsOn(*uuid);
}

void ModelObject::setPaused(const QString& id, bool paused) {
    if (const auto uuid = uuidOf(id))
        model_->setPaused(*uuid, paused);
}

void ModelObject::setAccessType(const QString& id, const QString& type) {
    const auto uuid = uuidOf(id);
    const auto accessType = access::accessTypeFromText(type.toStdString());
    if (!uuid || !accessType)
        return;
    // The model wants the access itself and not its id, so it is looked up among the published
    // ones. An id that is no longer among them changes nothing.
    for (const auto& access : model_->accesses.get()) {
        if (access.id == *uuid) {
            model_->setAccessType(access, *accessType);
            // The change ends with a refresh, which may replace the list being walked, so the loop
            // must not go on to another element.
            return;
        }
    }
}

void ModelObject::renewAccess(const QString& id, int days) {
    if (const auto uuid = uuidOf(id))
        model_->renewAccess(*uuid, days);
}

void ModelObject::removeAccess(const QString& id) {
    if (const auto uuid = uuidOf(id))
        model_->removeAccess(*uuid);
}

void ModelObject::requestWelcome(const QString& kind, qint64 build) {
    // Any kind other than "whatsNew" asks for the welcome, and the build number is then unused.
    model_->requestWelcome(kind == QLatin1String("whatsNew") ? WelcomeGate::Sheet::whatsNew(build)
                                                             : WelcomeGate::Sheet::welcome());
}

void ModelObject::selectStageDevice(const QString& identifier) {
    model_->selectStageDevice(optionalText(identifier));
}

QString ModelObject::stageMood(const QDateTime& now) const {
    // The mood depends on the time as well as on the model, so the caller passes the moment in. No
    // signal tells of time passing; a view has to ask again with a newer date for the mood to age.
    switch (model_->snapshot().stageMood(wallTimeOf(now))) {
        case StageMood::touching:
            return QStringLiteral("touching");
        case StageMood::watching:
            return QStringLiteral("watching");
        case StageMood::idle:
            return QStringLiteral("idle");
        case StageMood::off:
            return QStringLiteral("off");
    }
    return {};
}

QVariantMap ModelObject::stageHeadline(const QDateTime& now) const {
    const auto headline = model_->snapshot().stageHeadline(wallTimeOf(now));
    return {{"symbolName", QString::fromStdString(headline.symbolName)},
            {"title", QString::fromStdString(headline.title)},
            {"detail", text(headline.detail)}};
}

QVariantMap ModelObject::lineupPerson(const QString& accessID, const QDateTime& now) const {
    const auto id = uuidOf(accessID);
    if (!id)
        return {};
    const auto& lineup = model_->lineup.get();
    // Points at the entry inside the lineup rather than at a copy, so the lineup must not change
    // before the method ends.
    const Presence* found = nullptr;
    const auto find = [&](const std::vector<Presence>& presences) {
        for (const auto& presence : presences) {
            // The first match is kept, so if an access appears more than once, the earliest entry
            // counts. Simulators are searched in family order, and the people elsewhere come last.
            if (!found && presence.access.id == *id)
                found = &presence;
        }
    };
    for (const auto& family : lineup.families) {
        for (const auto& entry : family.entries)
            find(entry.presences);
    }
    find(lineup.elsewhere);
    if (!found)
        return {};
    const auto date = wallTimeOf(now);
    return {{"isTouching", touchedRecently(found->lease, date)},
            {"deviceAndLength", QString::fromStdString(leaseLine(*found, date))}};
}

QVariantMap ModelObject::stageFigures() const {
    const auto figures = model_->snapshot().stageFigures();
    QVariantMap map{{"isSharing", figures.isSharing},
                    {"accessCount", static_cast<qint64>(figures.accessCount)},
                    {"host", text(figures.host)},
                    {"port", QString::fromStdString(figures.port)},
                    {"connected", static_cast<qint64>(figures.connected)}};
    // A figure that is not known gets no key at all, which keeps it apart from zero: a measured
    // rate of 0 is inserted as 0, an unknown one is left out. Views must therefore expect missing
    // keys.
    if (figures.framesPerSecond)
        map.insert("framesPerSecond", static_cast<qint64>(*figures.framesPerSecond));
    if (figures.quality) {
        // The raw value is for comparing and stays the same in every language; the name beside it
        // is for showing.
        map.insert("quality", QString::fromStdString(std::string(picture::rawValue(*figures.quality))));
        map.insert("qualityName",
                   QString::fromStdString(
                       core::LocalizedText{std::string(picture::localizationKey(*figures.quality))}.text()));
    }
    if (figures.roundTrip)
        map.insert("roundTrip", *figures.roundTrip);
    // The delay figure's words: the dash without a round trip, or with one that has no milliseconds.
    map.insert("delay", QString::fromStdString(delayText(figures.roundTrip)));
    // Both keys come and go together, so the presence of one tells a view whether there is a host
    // choice to offer.
    if (figures.hostChoice) {
        map.insert("localIPAddress", text(figures.hostChoice->localIPAddress));
        map.insert("canUseLocalIP", figures.hostChoice->canUseLocalIP());
    }
    return map;
}

QVariantMap ModelObject::touchingPresence(const QDateTime& now) const {
    const auto presence = model_->snapshot().touchingPresence(wallTimeOf(now));
    // The marker needs a place to be drawn, so a touch whose point is not known gives the same
    // empty map as no touch.
    if (!presence || !presence->lease.lastTouchPoint)
        return {};
    return {{"name", QString::fromStdString(access::displayName(presence->access))},
            {"across", presence->lease.lastTouchPoint->across},
            {"down", presence->lease.lastTouchPoint->down},
            {"lastTouch", dateOf(presence->lease.lastTouch)}};
}

// Both lists must hold the switches in the same order, because the model looks for one that went
// from off to on. With before as off, on and after as on, on, the first switch counts as turned
// on; with the lists the other way round, none does.
void ModelObject::requestNotificationPermission(const QVariantList& before, const QVariantList& after) {
    std::vector<bool> earlier;
    std::vector<bool> later;
    for (const auto& value : before)
        earlier.push_back(value.toBool());
    for (const auto& value : after)
        later.push_back(value.toBool());
    model_->requestNotificationPermission(std::move(earlier), std::move(later));
}

void ModelObject::openApp(const QString& identifier, const QString& name) {
    // The app is opened in the simulator shown at the moment of the call; without one the request
    // is dropped silently.
    const auto& shown = model_->shownSimulator.get();
    if (shown)
        model_->openApp({identifier.toStdString(), name.toStdString()}, *shown);
}

void ModelObject::installApp(const QString& path) {
    // An install can outlast this object, so the callback holds it through a QPointer, as the
    // certificate import does. An empty text in the signal means success.
    model_->installApp(path.toStdString(), [self = QPointer<ModelObject>(this)](auto problem) {
        if (self)
            Q_EMIT self->installFinished(text(problem));
    });
}

}  // namespace lumvane::shell

/*
 * Turns the model's activity into ready values for the QML card and publishes them together. A
 * refresh comes from the model's activity observer, from a change of period or from a caller with
 * its own moment. Each one rebuilds summary_ from the stored activity and derives the figures,
 * chart and lists from it. The export reads that same summary_, so it covers the period and
 * entries of the last refresh.
 */
#include "panels/ActivityCardObject.h"

#include <QLocale>

#include "base/Log.h"
#include "core/ActivityCsv.h"
#include "core/StoredSettings.h"
#include "model/ModelCore.h"
#include "panels/ActivityPivot.h"
#include "panels/PanelDates.h"
#include "panels/QtValues.h"
#include "texts/Formats.h"

namespace lumvane::panels {

namespace {

// range_ indexes both this table and core::kActivityRanges, so the two must keep the same order.
// The names are also the values that the range property reads and takes.
constexpr const char* kRangeNames[] = {"today", "week", "month"};

// A bar's category: its hour today, else its day, short.
QString categoryText(core::WallTime bucket, core::ActivityRange range, core::Language language) {
    const QLocale locale(language == core::Language::spanish ? QLocale::Spanish : QLocale::English,
                         language == core::Language::spanish ? QLocale::Spain : QLocale::UnitedStates);
    // A QDateTime made from epoch milliseconds is in local time, so the label shows the hour or
    // day of the process's time zone.
    const auto date = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(bucket.time_since_epoch()).count());
    if (range == core::ActivityRange::today)
        return locale.toString(date.time(), QLocale::ShortFormat);
    return locale.toString(
        date.date(), language == core::Language::spanish ? QStringLiteral("d MMM") : QStringLiteral("M/d"));
}

}  // namespace

ActivityCardObject::ActivityCardObject(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                                       FileChooser& chooser, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      defaults_(defaults),
      export_(chooser, [](const std::string& line) { core::log(line); }) {
    // The callback captures this, so the observer has to be removed before the object goes;
    // unobserve_ keeps the id for the destructor, with its own share of the model to call.
    const auto id = model_->activity.observe([this] { refresh(dateTimeOf(model_->clock().now())); });
    unobserve_ = [model = model_, id] { model->activity.unobserve(id); };
}

ActivityCardObject::~ActivityCardObject() {
    unobserve_();
}

QString ActivityCardObject::range() const {
    return QString::fromLatin1(kRangeNames[range_]);
}

void ActivityCardObject::setRange(const QString& range) {
    // A name outside the table leaves the period as it is, and the current period's name causes no
    // refresh and no signal.
    for (int i = 0; i < 3; ++i) {
        if (range == QLatin1String(kRangeNames[i]) && i != range_) {
            range_ = i;
            refresh(dateTimeOf(model_->clock().now()));
        }
    }
}

QVariantList ActivityCardObject::ranges() const {
    QVariantList rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(QVariantMap{{"range", QString::fromLatin1(kRangeNames[i])},
                                   {"title", qText(core::summaryText(core::kActivityRanges[i]).text())}});
    return rows;
}

QString ActivityCardObject::failure() const {
    return export_.failure() ? qText(*export_.failure()) : QString();
}

void ActivityCardObject::refresh(const QDateTime& nowDate) {
    const auto now = wallTimeOf(nowDate);
    const auto language = core::currentLanguage();
    const auto range = core::kActivityRanges[range_];
    const auto& activity = model_->activity.get();
    // Kept as a member because the export needs the full lists, while the rows built further down
    // are cut to kActivityListRows.
    summary_ = core::ActivitySummary::make(activity.sessions, activity.rejections, range, now);

    const auto sessionCount = static_cast<std::int64_t>(summary_.sessions.size());
    const auto rejectionCount = static_cast<std::int64_t>(summary_.rejections.size());
    figures_ = {
        QVariantMap{{"value", QString::number(sessionCount)},
                    {"label", qText(countedText("activity_label_sessions", sessionCount, language))}},
        QVariantMap{{"value", qText(core::durationText(summary_.usedSeconds))},
                    {"label", qText(core::LocalizedText{"activity_label_use", {}}.text(language))}},
        QVariantMap{
            {"value", QString::number(rejectionCount)},
            {"label", qText(countedText("activity_label_rejected_attempts", rejectionCount, language))}},
    };

    // Each series holds one value per bucket, zeros included, so the minutes at index i belong to
    // the category at index i. Both lists must come from the same pivot.
    const auto pivot = ActivityPivot::make(summary_.bars, range);
    categories_.clear();
    for (const auto bucket : pivot.buckets)
        categories_.push_back(categoryText(bucket, range, language));
    stacks_.clear();
    for (const auto& series : pivot.series) {
        QVariantList minutes;
        for (const auto value : series.minutes)
            minutes.push_back(value);
        stacks_.push_back(QVariantMap{{"name", qText(series.accessName)}, {"minutes", minutes}});
    }
    highestStack_ = pivot.highestStack();

    sessions_.clear();
    for (const auto& session : listedRows(summary_.sessions)) {
        // A session without an end is still open and is measured up to now: started at 10:00 and
        // refreshed at 10:25, it shows 1500 seconds as its length, and more at each later refresh.
        const auto end = session.end.value_or(now);
        sessions_.push_back(QVariantMap{
            {"name", qText(session.accessName)},
            {"started", qText(relativeDateText(session.start, now, language))},
            {"length",
             qText(core::durationText(std::chrono::duration<double>(end - session.start).count()))}});
    }
    rejections_.clear();
    for (const auto& rejection : listedRows(summary_.rejections)) {
        rejections_.push_back(
            QVariantMap{{"name", qText(rejection.accessNameText())},
                        {"when", qText(relativeDateText(rejection.date, now, language))},
                        {"reason", qText(rejection.reasonText().text(language))},
                        {"device", qText(rejection.browserText() + " · " + rejection.address)}});
    }
    // Refused attempts alone are enough for an export, even when the period has no session.
    canExport_ = !summary_.sessions.empty() || !summary_.rejections.empty();
    keptDays_ = qText(
        countedText("activity_label_activity_kept_days_this", core::storedActivityDays(defaults_), language));
    // One signal serves all the card's values and comes after the last of them is set, so a
    // binding that reads several properties sees them from the same moment.
    Q_EMIT changed();
}

void ActivityCardObject::exportCSV() {
    // The moment of the press, not the card's last tick.
    const auto text = core::activityCSVText(model_->clock().now(), summary_.sessions, summary_.rejections);
    export_.exportCSV({text});
    // Sent whatever the outcome, since exportCSV on the member returns nothing; after a save or a
    // cancel the readers just fetch the failure text again.
    Q_EMIT failureChanged();
}

void ActivityCardObject::dismissFailure() {
    export_.dismissFailure();
    Q_EMIT failureChanged();
}

}  // namespace lumvane::panels

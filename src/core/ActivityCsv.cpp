/*
 * Writes sessions and refusals as CSV rows under one localised header. Free text is quoted and
 * guarded field by field, then the fields are joined without further escaping, so each row must
 * pass its texts through the quoting step first. Both kinds of row share the same eight columns
 * and leave empty those that do not apply.
 */
#include "core/ActivityCsv.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "texts/CoreTexts.h"

namespace lumvane::core {
namespace {

// "2026-03-05T14:07:09+01:00", or "...Z" where the local offset is zero; whole seconds.
std::string localDateText(WallTime date) {
    // floor rounds towards the earlier second, for times before 1970 as well.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    const long offset = parts.tm_gmtoff;
    if (offset == 0)
        return std::string(text) + "Z";
    char zone[48];
    // The sign is written apart and the digits come from the absolute value: 19800 seconds give
    // +05:30, and -12600 give -03:30.
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                  std::labs(offset) % 3600 / 60);
    return text + std::string(zone);
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ",") + fields[i];
    return line + "\n";
}

}  // namespace

std::string csvField(std::string_view text) {
    std::string field = "\"";
    for (const auto start : kCsvFormulaStarts) {
        // Compared as whole byte sequences, since the full-width signs take several bytes in
        // UTF-8. The text =1+1 comes out as "'=1+1".
        if (text.starts_with(start)) {
            field += '\'';
            break;
        }
    }
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

std::string activityCSVText(WallTime now, const std::vector<SessionRecord>& sessions,
                            const std::vector<RejectionRecord>& rejections) {
    std::string text = texts::activity_label_csv_header().text() + "\n";
    const std::string sessionKind = csvField(texts::activity_label_session().text());
    for (const auto& session : sessions) {
        // Whole minutes, cut towards zero: 119 seconds count as 1. An open session is measured up
        // to now, while its end column stays empty.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(session.end.value_or(now) - session.start);
        text +=
            joinFields({sessionKind, csvField(session.accessName), csvField(session.browser),
                        csvField(session.address), localDateText(session.start),
                        session.end ? localDateText(*session.end) : "", std::to_string(minutes.count()), ""});
    }
    const std::string rejectionKind = csvField(texts::activity_label_rejected_attempt().text());
    for (const auto& record : rejections) {
        // The two bare empty fields are the end and the minutes, which a refusal does not have;
        // they keep the reason in the eighth column.
        text += joinFields({rejectionKind, csvField(record.accessNameText()), csvField(record.browserText()),
                            csvField(record.address), localDateText(record.date), "", "",
                            csvField(record.reasonText().text())});
    }
    return text;
}

}  // namespace lumvane::core

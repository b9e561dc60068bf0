/*
 * Takes a CSV text from the save panel to the disk. The chooser gives the path, writeWholeFile
 * does the writing, and its error goes both to the log and into failure_ for the alert.
 */
#include "panels/ActivityExport.h"

#include <QSaveFile>
#include <QString>

#include "texts/PanelsTexts.h"

namespace lumvane::panels {

core::Status<std::string> writeWholeFile(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return core::Failure(file.errorString().toStdString());
    // A short write counts as a failure too. The error text is copied before cancelWriting, which
    // discards the temporary file, so the existing file at the path stays as it was.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        auto error = file.errorString().toStdString();
        file.cancelWriting();
        return core::Failure(std::move(error));
    }
    if (!file.commit())
        return core::Failure(file.errorString().toStdString());
    return core::Done{};
}

ActivityExport::ActivityExport(FileChooser& chooser, std::function<void(const std::string&)> log)
    : chooser_(chooser), log_(std::move(log)) {}

void ActivityExport::exportCSV(ActivityCSV csv) {
    csv_ = std::move(csv);
    const auto path = chooser_.chooseSaveFile(texts::activity_msg_lumvane_activity_csv().text());
    // The text is moved out first, because the held CSV is cleared before the path is even looked
    // at.
    const auto text = std::move(csv_->text);
    csv_.reset();
    if (!path)
        return;
    const auto written = writeWholeFile(*path, text);
    if (written)
        return;
    log_("could not export the activity: " + written.error());
    failure_ = written.error();
}

}  // namespace lumvane::panels

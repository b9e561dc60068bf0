/*
 * Asks for the save path with Qt's file dialog, starting in the home folder with the proposed name
 * filled in.
 */
#include "panels/DialogFileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace lumvane::panels {

std::optional<std::string> DialogFileChooser::chooseSaveFile(const std::string& proposedName) {
    const auto path =
        QFileDialog::getSaveFileName(nullptr, {}, QDir::home().filePath(QString::fromStdString(proposedName)),
                                     QStringLiteral("CSV (*.csv)"));
    // Qt returns an empty string when the dialog is cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

}  // namespace lumvane::panels

/*
 * Looks up a text by key for the views, converting their loosely typed arguments into the strings
 * and integers that the localized text takes.
 */
#include "shell/ViewTexts.h"

#include "texts/Texts.h"

namespace lumvane::shell {

QString ViewTexts::text(const QString& key, const QVariantList& arguments) const {
    core::LocalizedText localized{key.toStdString(), {}};
    for (const auto& argument : arguments) {
        // Anything but a string is passed as a 64-bit integer.
        if (argument.typeId() == QMetaType::QString)
            localized.arguments.emplace_back(argument.toString().toStdString());
        else
            localized.arguments.emplace_back(static_cast<std::int64_t>(argument.toLongLong()));
    }
    return QString::fromStdString(localized.text());
}

}  // namespace lumvane::shell

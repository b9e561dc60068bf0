/*
 * Puts UTF-8 text on the desktop clipboard, replacing what it held.
 */
#include "model/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumvane::shell {

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace lumvane::shell

#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>

namespace lumvane::panels {

// Draws a text as the application's QR code: a rounded paper card, a 12-point margin, rounded
// modules, finders and the centre icon in a rounded cut-out. Without a code (a text too long)
// the card stays empty. The colours are the caller's; they stay dark on light in both
// appearances, since inverted codes fail in many scanners. GUI thread only.
class QRCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The centre image, read once per address and scaled to at most 256 pixels; none: empty cut-out.
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QColor paper MEMBER paper_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor ink MEMBER ink_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor finder MEMBER finder_ NOTIFY colorsChanged)
    // Whether the text could be drawn as a code.
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY textChanged)

  public:
    static constexpr double kMargin = 12;
    static constexpr double kPaperRadius = 16;

    explicit QRCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QUrl icon() const { return icon_; }
    void setIcon(const QUrl& icon);
    bool hasCode() const;

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void textChanged();
    void iconChanged();
    void colorsChanged();

  private:
    QString text_;
    QUrl icon_;
    QImage iconImage_;
    QColor paper_{Qt::white};
    QColor ink_{Qt::black};
    QColor finder_{Qt::black};
};

}  // namespace lumvane::panels

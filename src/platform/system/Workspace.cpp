#include "platform/system/Workspace.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QPolygonF>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace Workspace {

void revealFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (QDBusConnection::sessionBus().isConnected()) {
        QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
        fm.setTimeout(2000);
        const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"), QStringList{url.toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QImage iconForFileType(const QString &extension, int size)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (!icon.isNull())
        return icon.pixmap(size, size).toImage().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    // A page with a folded corner and the extension in capitals.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size * 0.72, h = size * 0.9, x = (size - w) / 2, y = (size - h) / 2, fold = size * 0.2;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    p.setPen(QPen(QColor(120, 120, 120), qMax(1.0, size / 48.0)));
    p.setBrush(QColor(250, 250, 250));
    p.drawPath(page);
    p.setBrush(QColor(215, 215, 215));
    p.drawPolygon(QPolygonF({QPointF(x + w - fold, y), QPointF(x + w - fold, y + fold), QPointF(x + w, y + fold)}));
    if (!extension.isEmpty()) {
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(6, int(size * 0.17)));
        p.setFont(font);
        p.setPen(QColor(70, 70, 70));
        p.drawText(QRectF(x, y + h * 0.55, w, h * 0.3), Qt::AlignCenter, extension.toUpper());
    }
    return out;
}

} // namespace Workspace

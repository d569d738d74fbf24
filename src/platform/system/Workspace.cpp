/*
 * Asks the desktop to show files, open URLs and supply icons, with fallbacks where a desktop lacks
 * a service. revealFile() calls the file manager over D-Bus without waiting and falls back on
 * openURL(), which a replaceable opener can take over. hasHandlerForScheme() asks xdg-mime first
 * and reads the files listed by mimeAssociationFiles() when it gets no answer. iconForFileType()
 * draws a page of its own when the icon theme has nothing.
 */
#include "platform/system/Workspace.h"

#include "platform/system/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace Workspace {

// `notShown` runs at most once, when the folder can't be opened either: before the return if there
// is no session bus, else later from the event loop. An empty path does nothing and does not call
// it.
void revealFile(const QString &path, std::function<void()> notShown)
{
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // Captures by value, since the D-Bus answer arrives after this function has returned.
    auto openFolder = [folder, notShown = std::move(notShown)] {
        if (!openURL(folder) && notShown)
            notShown();
    };
    if (!QDBusConnection::sessionBus().isConnected()) {
        openFolder();
        return;
    }
    // Answered in the background: a file manager that is slow to start (or hangs) doesn't hold
    // the program; without one, the folder opens.
    QDBusMessage showItems = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    showItems.setArguments({QStringList{url.toString()}, QString()});
    // The watcher has no parent and frees itself once the call ends; deleteLater() is needed
    // because it is still emitting its signal then.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(showItems));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher *call) {
        if (call->isError())
            openFolder();
        call->deleteLater();
    });
}

namespace {
URLOpener &currentOpener()
{
    static URLOpener opener;
    return opener;
}
} // namespace

// An opener that is set replaces the desktop entirely: its result is final, with no second try.
// Setting an empty one brings the desktop back.
bool openURL(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    if (const URLOpener &opener = currentOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void setURLOpener(URLOpener opener) { currentOpener() = std::move(opener); }

// The user's files come before the system's, and configuration before data folders. With none of
// the variables set this gives 8 paths: one each in ~/.config and /etc/xdg, and two in each of
// three data folders. They need not exist.
QStringList mimeAssociationFiles()
{
    auto envList = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    };
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");

    QStringList files;
    files << configHome + QStringLiteral("/mimeapps.list");
    for (const QString &dir : envList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        files << dir + QStringLiteral("/mimeapps.list");
    QStringList dataDirs{dataHome};
    dataDirs << envList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : dataDirs)
        files << dir + QStringLiteral("/applications/mimeapps.list")
              << dir + QStringLiteral("/applications/mimeinfo.cache");
    return files;
}

// Can block for about 3 seconds while xdg-mime runs. Once it ends normally its output decides, and
// empty output means no handler; the files are read only when it is absent, crashes or is too
// slow.
bool hasHandlerForScheme(const QString &scheme)
{
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess process;
        process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        if (process.waitForFinished(3000) && process.exitStatus() == QProcess::NormalExit)
            return !QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().isEmpty();
        qCWarning(lcSystem, "xdg-mime did not answer; reading the MIME association files");
    }
    // A line "x-scheme-handler/<scheme>=app.desktop;" in a section that adds or defaults a
    // handler; "[Removed Associations]" does not count.
    for (const QString &path : mimeAssociationFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        // Starts anew for each file, so entries ahead of the first section header are ignored.
        bool counting = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                counting = line != QStringLiteral("[Removed Associations]");
                continue;
            }
            if (!counting)
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0 || line.left(eq).trimmed() != mimeType)
                continue;
            // "x-scheme-handler/foo=player.desktop;" yields one entry and settles the answer;
            // "x-scheme-handler/foo=;" yields none and the search goes on.
            if (!line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty())
                return true;
        }
    }
    return false;
}

QImage iconForFileType(const QString &extension, int size)
{
    // Matched by the name alone, so no such file has to exist.
    const QMimeType mime
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // The exact icon is tried before that of the broader family, such as video-x-matroska before
    // video-x-generic.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    // A theme may return a smaller pixmap than asked for, hence the scaling; an icon that is not
    // square keeps its shape and leaves one side shorter than `size`.
    if (!icon.isNull())
        return icon.pixmap(size, size).toImage().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    // A page with a folded corner and the extension in capitals.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 100 the page is 72 by 90 with its corner at (14, 5), and the fold takes 20.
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
        // Never below 6 pixels: size 32 would give 5 and gets 6, size 64 gets 10.
        font.setPixelSize(qMax(6, int(size * 0.17)));
        p.setFont(font);
        p.setPen(QColor(70, 70, 70));
        p.drawText(QRectF(x, y + h * 0.55, w, h * 0.3), Qt::AlignCenter, extension.toUpper());
    }
    return out;
}

} // namespace Workspace

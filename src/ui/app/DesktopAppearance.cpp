/*
 * Asks the desktop's settings portal over the session bus for its colour-scheme preference and
 * turns the answer into an application-wide palette. install() keeps the palette in use at that
 * moment as the base, reads the preference once and then subscribes to changes; both the first
 * answer and later signals end in applyColorScheme(). Decisions are made against the stored base
 * and not against the palette on screen, so a return to "no preference" brings the base back.
 * applyColorScheme() therefore depends on install() having stored the base first.
 */
#include "ui/app/DesktopAppearance.h"

#include "BuildConfig.h"
#include "platform/system/Logging.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
// The read in install() blocks its thread, so a portal that doesn't answer delays start-up by at
// most half a second.
constexpr int kPortalTimeoutMs = 500;

// Unwraps the nested variants the portal answers with.
QVariant unwrap(QVariant value)
{
    // A variant holding a variant holding 1 takes two rounds and comes out as 1; a value that is
    // no QDBusVariant passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// setColor() without a colour group writes the active, inactive and disabled groups alike, so the
// disabled text colours have to be set after the general ones or they would be overwritten.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabledText(0x80, 0x80, 0x84);
    const QColor highlight(0x3d, 0x7e, 0xd8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades are derived from the window colour: lighter(150) multiplies its HSV value
    // by 1.5 (46 becomes about 69), darker(150) divides by 1.5 (about 31).
    p.setColor(QPalette::Light, window.lighter(150));
    p.setColor(QPalette::Midlight, window.lighter(125));
    p.setColor(QPalette::Mid, window.darker(120));
    p.setColor(QPalette::Dark, window.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(130));
    p.setColor(QPalette::LinkVisited, highlight.lighter(110));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent)
    : QObject(parent)
{
}

// HSL lightness runs from 0 to 255. The window colour of darkPalette() gives about 44, hence dark;
// exactly 128 counts as light.
bool DesktopAppearance::isDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Replaces the base only when its brightness contradicts the request. NoPreference and numbers
// outside the enum fall through to the base.
QPalette DesktopAppearance::paletteForColorScheme(int scheme, const QPalette &base)
{
    if (scheme == PreferDark && !isDark(base))
        return darkPalette();
    if (scheme == PreferLight && isDark(base)) {
        // create() hands over ownership and returns null for an unknown style; in that case the
        // dark base stays. The palette is copied out before the style is deleted.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            const QPalette light = fusion->standardPalette();
            delete fusion;
            return light;
        }
    }
    return base;
}

QIcon DesktopAppearance::applicationIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("lumivane"));
    if (!icon.isNull())
        return icon;
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor");
    // For each size the installed file wins over the one in the build folder, and a size found in
    // neither is skipped. With no file at all the returned icon is null.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString name = QStringLiteral("%1x%1/apps/lumivane.png").arg(size);
        for (const QString &path : {installed + QLatin1Char('/') + name,
                                    QStringLiteral(LUMIVANE_BUILD_ICON_DIR "/lumivane-%1.png").arg(size)}) {
            if (QFileInfo::exists(path)) {
                icon.addFile(path, QSize(size, size));
                break;
            }
        }
    }
    return icon;
}

void DesktopAppearance::install()
{
    QApplication::setWindowIcon(applicationIcon());
    m_basePalette = QApplication::palette();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage read
        = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalTimeoutMs);
    // An error or a timeout leaves the palette as it is. An answer that isn't a number becomes 0
    // through toInt(), which means no preference.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        applyColorScheme(unwrap(reply.arguments().first()).toInt());
    // Subscribed even when the read failed, so a later change still takes effect. The slot is
    // looked up by this text at run time: its name and argument types must match the declaration
    // in the class.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopAppearance::applyColorScheme(int scheme)
{
    const QPalette palette = paletteForColorScheme(scheme, m_basePalette);
    if (isDark(palette) != isDark(m_basePalette)
        && QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        // Styles drawn from the desktop's own theme ignore a palette of another brightness.
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    // Set after a possible setStyle(), so that the chosen palette is what applies on top of the
    // new style.
    QApplication::setPalette(palette);
    qCInfo(lcApp, "Colour scheme %d: %s palette", scheme, isDark(palette) ? "dark" : "light");
}

void DesktopAppearance::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // The portal sends this signal for its other settings too, so both namespace and key have to
    // match.
    if (nameSpace == kAppearance && key == kColorScheme)
        applyColorScheme(unwrap(value.variant()).toInt());
}

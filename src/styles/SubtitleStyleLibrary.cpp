/*
 * Keeps the subtitle style list and the current style as encoded data in the settings, with no
 * cached copy here. Changes to the list decode it, edit that copy and store it whole through
 * setStyles(), which also emits stylesChanged. The current style is stored separately, so editing
 * or removing a list entry leaves it as it was.
 */
#include "styles/SubtitleStyleLibrary.h"

#include "settings/Settings.h"

SubtitleStyleLibrary &SubtitleStyleLibrary::shared()
{
    // Created on the first call and never deleted, so it stays usable while other statics are
    // destroyed at exit.
    static SubtitleStyleLibrary *library = new SubtitleStyleLibrary;
    return *library;
}

QList<FFSubtitleStylePtr> SubtitleStyleLibrary::builtInStyles()
{
    return {FFSubtitleStyle::defaultSubtitleStyle(), FFSubtitleStyle::classicSubtitleStyle(),
            FFSubtitleStyle::outlinedSubtitleStyle()};
}

std::optional<QList<FFSubtitleStylePtr>> SubtitleStyleLibrary::decodedStyles() const
{
    return FFSubtitleStyle::decodeListFromData(Settings::instance().dataValue(SettingsKeys::subtitleStyles));
}

QList<FFSubtitleStylePtr> SubtitleStyleLibrary::styles()
{
    if (auto decoded = decodedStyles())
        return *decoded;
    reset();
    // Decodes what reset() just stored; fresh built-ins stand in if even that can't be read back.
    return decodedStyles().value_or(builtInStyles());
}

void SubtitleStyleLibrary::setStyles(const QList<FFSubtitleStylePtr> &styles)
{
    Settings::instance().setValue(SettingsKeys::subtitleStyles, FFSubtitleStyle::encodeListToData(styles));
    Q_EMIT stylesChanged();
}

void SubtitleStyleLibrary::reset()
{
    Settings &settings = Settings::instance();
    settings.remove(SettingsKeys::subtitleStyles);
    settings.setValue(SettingsKeys::subtitleStyles, FFSubtitleStyle::encodeListToData(builtInStyles()));
    settings.setValue(SettingsKeys::currentSubtitleStyle, FFSubtitleStyle::defaultSubtitleStyle()->encodeToData());
    Q_EMIT stylesChanged();
}

FFSubtitleStylePtr SubtitleStyleLibrary::currentStyle() const
{
    return FFSubtitleStyle::decodeFromData(Settings::instance().dataValue(SettingsKeys::currentSubtitleStyle));
}

void SubtitleStyleLibrary::setCurrentStyle(const FFSubtitleStylePtr &style)
{
    if (!style)
        return;
    // Must be read before the write below, which overwrites it.
    FFSubtitleStylePtr previous = currentStyle();
    Settings::instance().setValue(SettingsKeys::currentSubtitleStyle, style->encodeToData());
    Q_EMIT currentSubtitleStyleChanged(previous, style->copy());
}

void SubtitleStyleLibrary::appendStyle(const FFSubtitleStylePtr &style)
{
    QList<FFSubtitleStylePtr> list = styles();
    list.append(style);
    setStyles(list);
}

void SubtitleStyleLibrary::removeStyle(const QString &uid)
{
    QList<FFSubtitleStylePtr> list = styles();
    const int index = indexOfUid(list, uid);
    if (index >= 0)
        list.removeAt(index);
    // Runs for an unknown uid too, so stylesChanged is emitted even when the list is the same.
    setStyles(list);
}

bool SubtitleStyleLibrary::upgradeLibrary()
{
    std::optional<QList<FFSubtitleStylePtr>> list = decodedStyles();
    if (!list) {
        reset();
        return true;
    }
    if (indexOfUid(*list, kOutlinedSubtitleStyleUid) >= 0)
        return false;
    // The cap keeps the insert position valid: five entries give position 2, one entry gives 1, an
    // empty list gives 0.
    list->insert(std::min<qsizetype>(2, list->size()), FFSubtitleStyle::outlinedSubtitleStyle());
    setStyles(*list);
    return true;
}

int SubtitleStyleLibrary::indexOfUid(const QList<FFSubtitleStylePtr> &styles, const QString &uid)
{
    for (int i = 0; i < styles.size(); ++i) {
        // Null entries are passed over, yet still count towards the returned position.
        if (styles.at(i) && styles.at(i)->uid == uid)
            return i;
    }
    return -1;
}

#pragma once
// Every key of the settings store with the type of its value: one constant per key, and one
// table of them all (kSettingsKeyTable) that the command line and the tests walk. A key added
// elsewhere gets a constant here and a row in the table.
#include <QString>

enum class SettingType { Bool, Int, Double, String, StringList, Data };

struct SettingKey {
    const char *name;
    SettingType type;
    bool secret = false; // never shown in clear (credentials)

    QString key() const { return QString::fromLatin1(name); }
};

namespace SettingsKeys {
inline constexpr SettingKey searchSubtitleLanguages{"searchSubtitleLanguages", SettingType::StringList};
inline constexpr SettingKey preferredSubtitleLanguageCode{"preferredSubtitleLanguageCode", SettingType::String};
inline constexpr SettingKey preferredAudioLanguageCode{"preferredAudioLanguageCode", SettingType::String};
inline constexpr SettingKey preferredMetadataLanguageCode{"preferredMetadataLanguageCode", SettingType::String};
inline constexpr SettingKey preferredContentRatingCountryCode{"preferredContentRatingCountryCode", SettingType::String};
inline constexpr SettingKey subtitleStyles{"subtitleStyles", SettingType::Data};
inline constexpr SettingKey currentSubtitleStyle{"currentSubtitleStyle", SettingType::Data};
inline constexpr SettingKey exportDirURLAsData{"exportDirURLAsData", SettingType::Data};
inline constexpr SettingKey bookmarkData{"bookmarkData", SettingType::Data};
inline constexpr SettingKey focusedAdvancedControlIndex{"FocusedAdvancedControlIndex", SettingType::Int};
inline constexpr SettingKey subtitleFont{"subtitleFont", SettingType::String};
inline constexpr SettingKey subtitleFontSize{"subtitleFontSize", SettingType::Double};
inline constexpr SettingKey centerNewWindows{"centerNewWindows", SettingType::Bool};
inline constexpr SettingKey automaticallyFetchMetadata{"automaticallyFetchMetadata", SettingType::Bool};
inline constexpr SettingKey autoPlayOnOpen{"autoPlayOnOpen", SettingType::Bool};
inline constexpr SettingKey loadExternalSubtitles{"loadExternalSubtitles", SettingType::Bool};
inline constexpr SettingKey loadEmbeddedSubtitles{"loadEmbeddedSubtitles", SettingType::Bool};
inline constexpr SettingKey autoPlayOnFullscreen{"autoPlayOnFullscreen", SettingType::Bool};
inline constexpr SettingKey mouseScrollToControlVolume{"mouseScrollToControlVolume", SettingType::Bool};
// Whether reopening a movie brings back the subtitle offset it had (its playback-position
// record keeps it either way).
inline constexpr SettingKey rememberSubtitlesTimeOffset{"rememberSubtitlesTimeOffset", SettingType::Bool};
// Seconds between two checks of the software-update checker.
inline constexpr SettingKey updateCheckInterval{"updateCheckInterval", SettingType::Int};
// Whether the software-update checker looks for a new version by itself.
inline constexpr SettingKey automaticallyCheckForUpdates{"automaticallyCheckForUpdates", SettingType::Bool};
// The preferences window's last pane (its index) and its frame.
inline constexpr SettingKey preferencesSelectedPane{"preferencesSelectedPane", SettingType::Int};
inline constexpr SettingKey preferencesWindowGeometry{"preferencesWindowGeometry", SettingType::Data};
inline constexpr SettingKey recentDocuments{"recentDocuments", SettingType::StringList};
inline constexpr SettingKey tmdbApiKey{"tmdbApiKey", SettingType::String, true};
inline constexpr SettingKey tmdbApiBaseURL{"tmdbApiBaseURL", SettingType::String};
inline constexpr SettingKey tmdbImageBaseURL{"tmdbImageBaseURL", SettingType::String};
inline constexpr SettingKey tmdbWebBaseURL{"tmdbWebBaseURL", SettingType::String};
inline constexpr SettingKey imdbWebBaseURL{"imdbWebBaseURL", SettingType::String};
// The export queue window across launches: its saved geometry and whether it was open at quit.
inline constexpr SettingKey exportQueueWindowGeometry{"exportQueueWindowGeometry", SettingType::Data};
inline constexpr SettingKey exportQueueWindowVisible{"exportQueueWindowVisible", SettingType::Bool};
// The movie inspector across launches: its saved geometry and whether it was open at quit.
inline constexpr SettingKey inspectorWindowGeometry{"inspectorWindowGeometry", SettingType::Data};
inline constexpr SettingKey inspectorWindowVisible{"inspectorWindowVisible", SettingType::Bool};
// The movie windows open at quit (JSON: one object per window, front first), reopened at the
// next launch.
inline constexpr SettingKey restorableDocumentWindows{"restorableDocumentWindows", SettingType::Data};
} // namespace SettingsKeys

inline constexpr SettingKey kSettingsKeyTable[] = {
    SettingsKeys::searchSubtitleLanguages,
    SettingsKeys::preferredSubtitleLanguageCode,
    SettingsKeys::preferredAudioLanguageCode,
    SettingsKeys::preferredMetadataLanguageCode,
    SettingsKeys::preferredContentRatingCountryCode,
    SettingsKeys::subtitleStyles,
    SettingsKeys::currentSubtitleStyle,
    SettingsKeys::exportDirURLAsData,
    SettingsKeys::bookmarkData,
    SettingsKeys::focusedAdvancedControlIndex,
    SettingsKeys::subtitleFont,
    SettingsKeys::subtitleFontSize,
    SettingsKeys::centerNewWindows,
    SettingsKeys::automaticallyFetchMetadata,
    SettingsKeys::autoPlayOnOpen,
    SettingsKeys::loadExternalSubtitles,
    SettingsKeys::loadEmbeddedSubtitles,
    SettingsKeys::autoPlayOnFullscreen,
    SettingsKeys::mouseScrollToControlVolume,
    SettingsKeys::rememberSubtitlesTimeOffset,
    SettingsKeys::updateCheckInterval,
    SettingsKeys::automaticallyCheckForUpdates,
    SettingsKeys::preferencesSelectedPane,
    SettingsKeys::preferencesWindowGeometry,
    SettingsKeys::recentDocuments,
    SettingsKeys::tmdbApiKey,
    SettingsKeys::tmdbApiBaseURL,
    SettingsKeys::tmdbImageBaseURL,
    SettingsKeys::tmdbWebBaseURL,
    SettingsKeys::imdbWebBaseURL,
    SettingsKeys::exportQueueWindowGeometry,
    SettingsKeys::exportQueueWindowVisible,
    SettingsKeys::inspectorWindowGeometry,
    SettingsKeys::inspectorWindowVisible,
    SettingsKeys::restorableDocumentWindows,
};

// The table row of `name` (exact case); null for a key the table does not know.
inline const SettingKey *settingKeyNamed(const QString &name)
{
    for (const SettingKey &k : kSettingsKeyTable) {
        if (name == QLatin1String(k.name))
            return &k;
    }
    return nullptr;
}

/*
 * Builds display texts from the versions the linked media libraries report at run time; only the
 * application's own version is a build constant.
 */
#include "platform/reelcore/Reelcore.h"

#include "BuildConfig.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <mpv/client.h>

QString getReelcoreVersionString()
{
    // Major and minor version share one number, 16 bits each: 0x20001 reads as 2.1.
    const unsigned mpv = mpv_client_api_version();
    return QStringLiteral("Reelcore %1 (FFmpeg %2, libmpv client API %3.%4)")
        .arg(QStringLiteral(LUMIVANE_VERSION), QString::fromLatin1(av_version_info()))
        .arg(mpv >> 16)
        .arg(mpv & 0xffff);
}

QString getMpvVersionString()
{
    // The version is read as a property, which needs a handle, so a temporary one is created and
    // destroyed here.
    mpv_handle *handle = mpv_create();
    if (!handle)
        return {};
    QString version;
    if (char *text = mpv_get_property_string(handle, "mpv-version")) {
        version = QString::fromUtf8(text);
        mpv_free(text);
    }
    mpv_terminate_destroy(handle);
    return version;
}

QString getFfmpegVersionString() { return QString::fromLatin1(av_version_info()); }

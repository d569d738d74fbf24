#include "platform/system/Workspace.h"

#include <QDesktopServices>

namespace {
Workspace::URLOpener &currentOpener()
{
    static Workspace::URLOpener opener;
    return opener;
}
} // namespace

bool Workspace::openURL(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    if (const URLOpener &opener = currentOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void Workspace::setURLOpener(URLOpener opener)
{
    currentOpener() = std::move(opener);
}

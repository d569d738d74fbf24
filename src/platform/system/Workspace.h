#pragma once
// Opening addresses with the desktop's default handler (web pages, mail). The handler can be
// replaced, so that tests see what would have been opened instead of starting a browser.
#include <QUrl>

#include <functional>

namespace Workspace {

using URLOpener = std::function<bool(const QUrl &)>;

// Opens `url` with the current opener (QDesktopServices by default); false when it was not
// opened or is not valid.
bool openURL(const QUrl &url);
// Replaces the opener; an empty one restores the desktop's.
void setURLOpener(URLOpener opener);

} // namespace Workspace

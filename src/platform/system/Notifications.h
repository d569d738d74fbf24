#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus; without a
// bus (or service) the notification becomes a log line. Main thread.
#include <QString>

#include <functional>

namespace Notifications {
// Posts a notification with one action button titled `actionTitle` (none when empty); choosing
// the button (or the notification itself) runs `onAction` once. True when the notification
// service took it.
bool post(const QString &title, const QString &body, const QString &actionTitle = QString(),
          std::function<void()> onAction = {});
}

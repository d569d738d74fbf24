/*
 * Hands the parent to QObject, which deletes the delegate with it.
 */
#include "app/AppDelegate.h"

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

void AppDelegate::applicationDidFinishLaunching(const QStringList &)
{
}

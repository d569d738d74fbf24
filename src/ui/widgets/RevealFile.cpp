/*
 * Passes the path to Workspace::revealFile together with a callback that puts up a message box
 * naming the file's place.
 */
#include "ui/widgets/RevealFile.h"

#include "platform/system/Workspace.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>

void revealFileOrSayWhere(const QString &path, QWidget *parent)
{
    // The callback may run after the parent is gone, so it holds a guarded pointer. A null parent
    // also means no message.
    QPointer<QWidget> owner(parent);
    Workspace::revealFile(path, [owner, path] {
        if (!owner)
            return;
        auto *message = new QMessageBox(QMessageBox::Information, QObject::tr("Show in File Manager"),
                                        QObject::tr("No program on this desktop can show the file."), QMessageBox::Ok,
                                        owner->window());
        message->setObjectName(QStringLiteral("revealFailedAlert"));
        message->setInformativeText(QObject::tr("It is here:\n%1").arg(QDir::toNativeSeparators(path)));
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // open() returns at once, so the box has to delete itself when closed.
        message->setAttribute(Qt::WA_DeleteOnClose);
        message->setWindowModality(Qt::WindowModal);
        message->open();
    });
}

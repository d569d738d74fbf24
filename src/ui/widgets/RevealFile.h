#pragma once
// "Show in File Manager" and "Show Log" as the user sees them: the file shown in the file
// manager, or, where no program on the desktop can show it, a message over `parent` that says
// where the file is (its path can be selected and copied). Main thread.
class QString;
class QWidget;

void revealFileOrSayWhere(const QString &path, QWidget *parent);

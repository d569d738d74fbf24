#pragma once
// Exporting from a movie window: the export pop-up at the right of the control bar and the
// Export menu of the menu bar, both listing the presets; choosing one queues the export and
// brings the export queue window to the front.
#include "export/ExportPreset.h"
#include "platform/system/Error.h"

#include <functional>

class Document;
class ExportQueueItem;
class QMainWindow;
class QToolButton;
class QVExportPresetsMenuForBindings;

// Adds the Export menu to `document`'s movie window and makes the export pop-up, which the
// caller puts in its control bar (null when the window has them already). Choosing a preset in
// either runs `exportWithPreset`.
QToolButton *installExportControls(Document *document, QMainWindow *window,
                                   std::function<void(const ExportPresetPtr &preset)> exportWithPreset);

// The export pop-up button of `window` and its menu (null before installExportControls).
QToolButton *exportPopupButton(const QMainWindow *window);
QVExportPresetsMenuForBindings *exportPopupMenu(const QMainWindow *window);

// Queues the export of `document` with `preset`, shows the export queue window and brings it
// to the front; an output name that can't be found goes to `presentError`. The job, or null.
ExportQueueItem *exportDocument(Document *document, const ExportPresetPtr &preset,
                                const std::function<void(const Error &error)> &presentError);

// Adds "Export Queue" (showing the export queue window) to the Window menu of `window`.
void installExportQueueMenuCommand(QMainWindow *window);

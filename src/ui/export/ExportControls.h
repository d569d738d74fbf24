#pragma once
// Exporting from a movie window: the export pop-up at the right of the control bar and the
// Export menu of the menu bar, both listing the presets; choosing one queues the export and
// brings the export queue window to the front.
#include "export/ExportPreset.h"

class DocumentWindowController;
class ExportQueueItem;
class QMainWindow;
class QToolButton;
class QVExportPresetsMenuForBindings;

// Adds the export pop-up and the Export menu to the window of `controller`.
void installExportControls(DocumentWindowController *controller);

// The export pop-up button of `window` and its menu (null before installExportControls).
QToolButton *exportPopupButton(const QMainWindow *window);
QVExportPresetsMenuForBindings *exportPopupMenu(const QMainWindow *window);

// Queues the export of `controller`'s document with `preset`, shows the export queue window
// and brings it to the front; an output name that can't be found is presented on the
// movie window. The job, or null.
ExportQueueItem *exportFromWindow(DocumentWindowController *controller, const ExportPresetPtr &preset);

// Adds "Export Queue" (showing the export queue window) to the Window menu of `window`.
void installExportQueueMenuCommand(QMainWindow *window);

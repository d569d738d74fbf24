#pragma once
// Menus built from the reference lists (ReferenceTables.h). Each is built on first use and the
// same menu is returned afterwards; the application owns it. Main thread.
class QMenu;

// Titled "languages": a first item without title showing the language icon (the face of the
// pull-down button), then one item per language entry (data: its code) and a separator line
// where the separator entry stands.
QMenu *languagesMenu();
// One item per name of fontsArray().
QMenu *fontsMenu();

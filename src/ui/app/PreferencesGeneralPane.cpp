/*
 * Builds the general settings controls and keeps the export folder's path strip current. Check
 * boxes, combo boxes and the key field read their setting once, at construction, and write it when
 * the user acts. The export folder goes round in a loop: pickSourceFolder() asks,
 * chooseExportFolder() tests and stores, and the change signal makes showExportFolder() rebuild
 * the strip. That method also fills m_components, whose indices the strip's buttons pass to
 * handlePathControlClick() and whose last entry is where the next folder dialog starts.
 */
#include "ui/app/PreferencesGeneralPane.h"

#include "app/ReferenceTables.h"
#include "settings/ExportFolder.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// These three hooks are shared by all panes. While one is empty, the real dialog, file manager or
// message box is used.
std::function<QString(QWidget *, const QString &)> PreferencesGeneralPane::folderPicker;
std::function<void(const QString &)> PreferencesGeneralPane::folderOpener;
std::function<void(QWidget *, const QString &, const QString &)> PreferencesGeneralPane::refusalPresenter;

namespace {
// The box is set before the signal is connected, so showing the stored value doesn't write it
// back. The key is captured by value because the lambda outlives the reference parameter.
QCheckBox *settingCheckBox(const QString &text, const SettingKey &key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setAccessibleName(text);
    box->setChecked(Settings::instance().boolValue(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Settings::instance().setValue(key, on); });
    return box;
}

QComboBox *languageCombo(const QString &name, const SettingKey &key, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setAccessibleName(name);
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator())
            combo->insertSeparator(combo->count());
        else
            combo->addItem(entry.name, entry.code);
    }
    // findData() gives -1 for a code that isn't in the list: the combo then shows no selection and
    // the setting stays until the user picks something.
    combo->setCurrentIndex(combo->findData(Settings::instance().stringValue(key)));
    // activated is sent for a user's choice only, unlike currentIndexChanged, so setting the index
    // in code never writes the setting.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key](int index) {
        Settings::instance().setValue(key, combo->itemData(index).toString());
    });
    return combo;
}

QComboBox *countryCombo(const QString &name, const SettingKey &key, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setAccessibleName(name);
    QList<QPair<QString, QString>> countries;
    // Starts at 1 because 0 is AnyTerritory, which is no country.
    for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
        const QString code = QLocale::territoryToCode(QLocale::Territory(t));
        // Keeps two-letter country codes. Regions have three-digit codes, such as 001 for the
        // world, and are left out; so are territories without a code.
        if (code.size() == 2)
            countries.append({QLocale::territoryToString(QLocale::Territory(t)), code});
    }
    // Pairs compare by name first and by code on a tie. This is plain string order, not the
    // collation of the user's language.
    std::sort(countries.begin(), countries.end());
    for (const auto &[countryName, code] : countries)
        combo->addItem(countryName, code);
    combo->setCurrentIndex(combo->findData(Settings::instance().stringValue(key)));
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key](int index) {
        Settings::instance().setValue(key, combo->itemData(index).toString());
    });
    return combo;
}
} // namespace

PreferencesGeneralPane::PreferencesGeneralPane(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *folderBox = new QGroupBox(tr("Export Folder"), this);
    auto *folderLayout = new QHBoxLayout(folderBox);
    m_pathControl = new QWidget(folderBox);
    m_pathControl->setAccessibleName(tr("Export Folder"));
    m_pathLayout = new QHBoxLayout(m_pathControl);
    m_pathLayout->setContentsMargins(0, 0, 0, 0);
    m_pathLayout->setSpacing(0);
    // This button is a direct child of folderBox, as the path strip is; focusNextPrevChild() finds
    // it through that shared parent.
    auto *choose = new QPushButton(tr("Choose…"), folderBox);
    choose->setAccessibleName(tr("Choose…"));
    connect(choose, &QPushButton::clicked, this, &PreferencesGeneralPane::pickSourceFolder);
    folderLayout->addWidget(m_pathControl, 1);
    folderLayout->addWidget(choose);
    layout->addWidget(folderBox);

    auto *moviesBox = new QGroupBox(tr("Movies"), this);
    auto *movies = new QVBoxLayout(moviesBox);
    movies->addWidget(
        settingCheckBox(tr("Open new windows in the center of the screen"), SettingsKeys::centerNewWindows, this));
    movies->addWidget(
        settingCheckBox(tr("Look up movie information online"), SettingsKeys::automaticallyFetchMetadata, this));
    movies->addWidget(settingCheckBox(tr("Play movies when they open"), SettingsKeys::autoPlayOnOpen, this));
    movies->addWidget(
        settingCheckBox(tr("Load subtitle files beside the movie"), SettingsKeys::loadExternalSubtitles, this));
    movies->addWidget(
        settingCheckBox(tr("Load subtitles inside the movie"), SettingsKeys::loadEmbeddedSubtitles, this));
    movies->addWidget(settingCheckBox(tr("Play when entering full screen"), SettingsKeys::autoPlayOnFullscreen, this));
    movies->addWidget(
        settingCheckBox(tr("Scroll wheel changes the volume"), SettingsKeys::mouseScrollToControlVolume, this));
    movies->addWidget(
        settingCheckBox(tr("Remember subtitle offset per movie"), SettingsKeys::rememberSubtitlesTimeOffset, this));
    layout->addWidget(moviesBox);

    auto *languagesBox = new QGroupBox(tr("Languages"), this);
    auto *languages = new QFormLayout(languagesBox);
    languages->addRow(
        tr("Subtitles:"),
        languageCombo(tr("Preferred Subtitle Language"), SettingsKeys::preferredSubtitleLanguageCode, this));
    languages->addRow(tr("Audio:"),
                      languageCombo(tr("Preferred Audio Language"), SettingsKeys::preferredAudioLanguageCode, this));
    languages->addRow(
        tr("Movie information:"),
        languageCombo(tr("Movie Information Language"), SettingsKeys::preferredMetadataLanguageCode, this));
    languages->addRow(
        tr("Content ratings of:"),
        countryCombo(tr("Content Rating Country"), SettingsKeys::preferredContentRatingCountryCode, this));
    layout->addWidget(languagesBox);

    auto *onlineBox = new QGroupBox(tr("Online Movie Information"), this);
    auto *online = new QFormLayout(onlineBox);
    auto *key = new QLineEdit(onlineBox);
    key->setAccessibleName(tr("TMDb API Key"));
    key->setEchoMode(QLineEdit::Password);
    key->setText(Settings::instance().stringValue(SettingsKeys::tmdbApiKey));
    // editingFinished comes with Enter or loss of focus, so half-typed keys aren't stored.
    // Surrounding blanks are dropped, and a field left blank removes the setting instead of
    // storing an empty text.
    connect(key, &QLineEdit::editingFinished, key, [key] {
        const QString text = key->text().trimmed();
        if (text.isEmpty())
            Settings::instance().remove(SettingsKeys::tmdbApiKey);
        else
            Settings::instance().setValue(SettingsKeys::tmdbApiKey, text);
    });
    online->addRow(tr("TMDb API key:"), key);
    layout->addWidget(onlineBox);
    layout->addStretch(1);

    // Needs m_pathControl and m_pathLayout, so it can't run before they are made.
    showExportFolder();
    connect(&Settings::instance(), &Settings::valueChanged, this, [this](const QString &changed) {
        if (changed == SettingsKeys::exportDirURLAsData.key())
            showExportFolder();
    });
}

// Rebuilds the strip from the setting, one button for each level. "/srv/out" splits into "", "srv"
// and "out" and gives the components "/", "/srv" and "/srv/out".
void PreferencesGeneralPane::showExportFolder()
{
    // takeAt() passes on the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_pathLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_components.clear();
    QString folder = decodeExportDirURL(Settings::instance().dataValue(SettingsKeys::exportDirURLAsData));
    if (folder.isEmpty())
        folder = defaultExportDirPath();
    // Removes doubled and trailing slashes and resolves "." and "..", which would otherwise turn
    // into buttons of their own.
    folder = QDir::cleanPath(folder);
    QString path;
    const QStringList parts = folder.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        // An absolute path has an empty first part, which stands for the root.
        if (i == 0 && parts.at(0).isEmpty()) {
            path = QStringLiteral("/");
        } else if (!parts.at(i).isEmpty()) {
            // The root already ends in a slash; without this test the next level would become
            // "//srv".
            path = path.endsWith(QLatin1Char('/')) ? path + parts.at(i) : path + QLatin1Char('/') + parts.at(i);
        } else {
            // Reached for the root folder alone: "/" splits into two empty parts, and the second
            // one adds nothing.
            continue;
        }
        m_components.append(path);
    }
    for (int i = 0; i < m_components.size(); ++i) {
        if (i > 0) {
            auto *separator = new QLabel(QStringLiteral("›"), m_pathControl);
            m_pathLayout->addWidget(separator);
        }
        // fileName() is empty for the root, so its button gets the slash as text.
        const QString name = i == 0 && m_components.at(0) == QLatin1String("/")
            ? QStringLiteral("/")
            : QFileInfo(m_components.at(i)).fileName();
        auto *button = new QToolButton(m_pathControl);
        button->setText(name);
        button->setToolTip(m_components.at(i));
        button->setAccessibleName(name);
        button->setAutoRaise(true);
        button->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The index is captured by value and stays valid because buttons and m_components are
        // rebuilt together.
        connect(button, &QToolButton::clicked, this, [this, i] { handlePathControlClick(i); });
        m_pathLayout->addWidget(button);
    }
    m_pathLayout->addStretch(1);
}

void PreferencesGeneralPane::handlePathControlClick(int index)
{
    // An index outside the current components is ignored.
    if (index < 0 || index >= m_components.size())
        return;
    const QString folder = m_components.at(index);
    if (folderOpener)
        folderOpener(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void PreferencesGeneralPane::pickSourceFolder()
{
    // The last component is the full path of the folder now shown, so the dialog opens there.
    const QString start = m_components.isEmpty() ? QDir::homePath() : m_components.last();
    const QString folder = folderPicker ? folderPicker(this, start)
                                        : QFileDialog::getExistingDirectory(this, tr("Choose Export Folder"), start);
    // An empty answer means the dialog was cancelled; the folder stays as it was.
    if (!folder.isEmpty())
        chooseExportFolder(folder);
}

// Tests the folder first and touches the settings only when it passes, so a refusal leaves the
// previous export folder in force. Returns whether the folder was accepted.
bool PreferencesGeneralPane::chooseExportFolder(const QString &folder)
{
    const QFileInfo info(folder);
    bool writable = info.isDir() && info.isWritable();
    if (writable) {
        // Permission bits can promise more than the file system gives (read-only mounts).
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".lumivane-write-check-XXXXXX")));
        writable = probe.open();
    }
    if (!writable) {
        // For "/" or a path ending in a slash fileName() is empty, and the message quotes the path
        // as given.
        m_lastRefusal = tr("The folder “%1” can’t be used for exports.")
                            .arg(info.fileName().isEmpty() ? folder : info.fileName());
        const QString detail = tr("You don’t have permission to save files in it. Choose a folder you can write to; "
                                  "exports keep going to the previous folder.");
        if (refusalPresenter) {
            refusalPresenter(this, m_lastRefusal, detail);
        } else {
            auto *box
                = new QMessageBox(QMessageBox::Warning, tr("Export Folder"), m_lastRefusal, QMessageBox::Ok, this);
            box->setInformativeText(detail);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // Doesn't wait for an answer: the method returns false while the message is still
            // showing, and the box deletes itself on closing.
            box->open();
        }
        return false;
    }
    m_lastRefusal.clear();
    Settings &settings = Settings::instance();
    // Removed before the new path is written, so no bookmark data from the earlier choice remains
    // beside it.
    settings.remove(SettingsKeys::bookmarkData);
    // A relative folder is stored as an absolute path, so it doesn't depend on the working
    // directory later. The strip isn't updated here; that follows from the settings' change
    // signal.
    settings.setValue(SettingsKeys::exportDirURLAsData, encodeExportDirURL(info.absoluteFilePath()));
    return true;
}

// Moves Tab and Shift+Tab through the path buttons from left to right and then to the Choose
// button. Qt's default order follows creation, and the path buttons are created after the other
// controls and again at each rebuild, so they would otherwise come last.
bool PreferencesGeneralPane::focusNextPrevChild(bool next)
{
    QList<QWidget *> order;
    for (QToolButton *button : m_pathControl->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        order.append(button);
    // Sorted before the Choose button is added: x() is relative to the parent, and that button has
    // a different parent from the path buttons, so the numbers couldn't be compared.
    std::sort(order.begin(), order.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    for (QWidget *w : m_pathControl->parentWidget()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        order.append(w);
    qsizetype at = -1;
    // Climbs from the focused widget towards the pane, so focus inside a child of a listed button
    // counts as that button. If nothing matches, the position stays -1.
    for (QWidget *w = QApplication::focusWidget(); w && at < 0 && w != this; w = w->parentWidget())
        at = order.indexOf(w);
    // Outside the list or at its ends Qt's own order takes over. With three path buttons and
    // Choose, Tab goes from 2 to 3 here, while Tab at 3 and Shift+Tab at 0 go to the base class.
    if (at < 0 || (next && at == order.size() - 1) || (!next && at == 0))
        return QWidget::focusNextPrevChild(next);
    order.at(at + (next ? 1 : -1))->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

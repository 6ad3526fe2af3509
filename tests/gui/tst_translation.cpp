/*
 * Checks the English translation in its .ts file and in the running window. The file is read
 * message by message, and also compared with what the update script makes of the sources. The
 * window tests install a language, build a MainWindow with openWindow, click through its pages and
 * gather the readable texts with textsOf; chineseIn then keeps those that are still Chinese. One
 * recorder image, built once, feeds the scan. The user settings are cleared before each test, so a
 * remembered language never comes from an earlier one.
 */
#include "BodyUI/SelectUi.h"
#include "CFileDialog.h"
#include "CLanguage.h"
#include "CMessageBox.h"
#include "Global.h"
#include "MainWindow.h"
#include "RecorderImageBuilder.h"
#include "Save/CSchedule.h"
#include "ScanUi.h"
#include "TableView/CTableModel.h"
#include "dialogs/MergeWidegt.h"
#include "dialogs/ProgressDialog.h"
#include "dialogs/SetExportInfo.h"
#include "shell/AppSetup.h"
#include "shell/SelectVideoTypeD.h"
#include "table/DropTableView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <memory>

namespace {

// VISTREL_SOURCE_DIR has to be defined as a string literal by the build, since it is joined to the
// path at compile time.
const QString kTsPath = QStringLiteral(VISTREL_SOURCE_DIR "/translations/vistrel_en.ts");

bool hasChinese(const QString& text)
{
    // Covers CJK punctuation, the ideographs and the full-width forms, so a full-width colon left
    // behind in an otherwise English text counts as Chinese too.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return cjk.match(text).hasMatch();
}

// The placeholders of a message ("%1", "%2", ...), which a translation must keep, each as often.
QStringList placeholders(const QString& text)
{
    // The digits are matched greedily, so "%12" is one placeholder and not "%1" followed by a 2.
    static const QRegularExpression number(QStringLiteral("%\\d+"));
    QStringList found;
    for (QRegularExpressionMatchIterator it = number.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    // Sorting lets a translation change the order: "%2 of %1" matches "%1 / %2", while "%1 %1"
    // does not match "%1".
    found.sort();
    return found;
}

// QSettings cannot be copied, so the object is returned straight from its constructor; a named
// local would not compile. Each call gives a temporary that writes its changes out when it is
// destroyed. The two names must be those CLanguage uses, because the tests write the language here
// for it to read and read back what the switch has stored.
QSettings userSettings()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vistrel"), QStringLiteral("vistrel"));
}

// Walks the model depth first, with children hanging from column 0 as is usual in Qt. The
// recursion ends where rowCount gives 0, so a flat table model has to return 0 for a valid parent.
void addModelTexts(const QAbstractItemModel* pModel, const QModelIndex& parent, const QString& where, QStringList& out)
{
    for (int iRow = 0; iRow < pModel->rowCount(parent); ++iRow) {
        for (int iColumn = 0; iColumn < pModel->columnCount(parent); ++iColumn) {
            const QModelIndex index = pModel->index(iRow, iColumn, parent);
            for (int role : { int(Qt::DisplayRole), int(Qt::ToolTipRole) })
                out.append(where + QStringLiteral(" cell: ") + index.data(role).toString());
        }
        addModelTexts(pModel, pModel->index(iRow, 0, parent), where, out);
    }
}

// Everything a user may read in widget and below: its title, texts, tooltips, items, header sections and cells.
// Hidden widgets count too: they show in states a test may not reach.
QStringList textsOf(QWidget* widget)
{
    QStringList out;
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on.
    widgets.prepend(widget);
    for (QWidget* w : qAsConst(widgets)) {
        // Put before each text so that a failure names the widget. It is searched for Chinese
        // along with the text, so object names must not contain any.
        const QString where = QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
        // A language switch names each language in its own words.
        if (w->objectName() == QLatin1String("LanguageChinese"))
            continue;
        // Only a window shows its title; on other widgets the property is invisible to the user.
        if (w->isWindow())
            out.append(where + QStringLiteral(" title: ") + w->windowTitle());
        out.append(where + QStringLiteral(" tooltip: ") + w->toolTip());
        if (const QLabel* label = qobject_cast<QLabel*>(w))
            out.append(where + QStringLiteral(": ") + label->text());
        if (const QAbstractButton* button = qobject_cast<QAbstractButton*>(w))
            out.append(where + QStringLiteral(": ") + button->text());
        if (const QGroupBox* box = qobject_cast<QGroupBox*>(w))
            out.append(where + QStringLiteral(": ") + box->title());
        if (const QLineEdit* edit = qobject_cast<QLineEdit*>(w))
            out.append(where + QStringLiteral(": ") + edit->placeholderText());
        if (const QComboBox* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                out.append(where + QStringLiteral(" item: ") + combo->itemText(i));
        }
        if (const DropTableView* table = qobject_cast<DropTableView*>(w))
            out.append(where + QStringLiteral(" placeholder: ") + table->mfPlaceholder());
        if (const QAbstractItemView* view = qobject_cast<QAbstractItemView*>(w)) {
            // A view may have no model set.
            if (const QAbstractItemModel* model = view->model()) {
                for (int i = 0; i < model->columnCount(); ++i)
                    out.append(where + QStringLiteral(" header: ") + model->headerData(i, Qt::Horizontal).toString());
                addModelTexts(model, QModelIndex(), where, out);
            }
        }
    }
    return out;
}

// The entries keep their prefix of class and object name, which makes the result usable as the
// failure message.
QStringList chineseIn(const QStringList& texts)
{
    QStringList found;
    for (const QString& text : texts) {
        if (hasChinese(text))
            found.append(text);
    }
    return found;
}

// Makes a disk with a single read-only volume of half its size: "/dev/sda" gets "/dev/sda1" with
// 250 GiB. All given texts are free of Chinese, so whatever Chinese appears in the disk tree was
// added by the window.
SDiskInfo disk(const char* name, const char* path, const QString& access)
{
    SDiskInfo entry;
    entry.name = name;
    entry.path = path;
    // Widened before the shift: 500 GiB is 536870912000 bytes, far more than an int holds.
    entry.size = qint64(500) << 30;
    entry.strAccess = access;
    SVolumeInfo volume;
    volume.name = QByteArray(name) + "(1)";
    volume.path = QByteArray(path) + "1";
    volume.size = entry.size / 2;
    volume.bReadOnly = true;
    entry.volumes.append(volume);
    return entry;
}

} // namespace

// The window's two languages: the English translation complete and current with the sources, every page and dialog
// free of Chinese text once it is installed, and the start page's switch applied at once and remembered.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void translationIsComplete();
    void translationMatchesSources();
    void startLanguage_data();
    void startLanguage();
    void englishWindowHasNoChinese();
    void switchAppliesAtOnceAndIsRemembered();

private:
    MainWindow* openWindow();

    QTemporaryDir m_dir;
    QString m_strImage;
    // Declared after m_dir and so destroyed before it: a window still open at the end goes before
    // its working folder does.
    std::unique_ptr<MainWindow> m_pWindow;
};

// Runs once, before all tests. If it fails, QTest runs none of them, so they can rely on the image
// being there.
void TestTranslation::initTestCase()
{
    InitGuiResources();
    InstallFontFallbacks();
    // Qt needs the types registered under these names to carry them through queued signals.
    qRegisterMetaType<SShowInfo>("SShowInfo");
    qRegisterMetaType<SProgress>("SProgress");
    QVERIFY(m_dir.isValid());
    SImageOptions options;
    // 8388608 + 4321 = 8392929 bytes, so the image does not end on a 512-byte sector boundary.
    options.i64Size = 8 * 1024 * 1024 + 4321;
    options.uSeed = 5;
    options.iMaxRecordingSeconds = 60;
    m_strImage = m_dir.filePath(QStringLiteral("image.bin"));
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    QVERIFY2(builder.buildFile(m_strImage, &truth), qPrintable(builder.errorString()));
}

void TestTranslation::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
    userSettings().clear();
    // Relative paths now lead into the temporary folder, which is where cleanup removes the Save
    // folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

// The order matters: the window goes first, so that nothing in it still uses the schedule when
// that is closed, and the folder is removed only after both.
void TestTranslation::cleanup()
{
    m_pWindow.reset();
    if (g_pSchedule)
        g_pSchedule->mfClose();
    CMessageBox::mfSetTestMode(false);
    CFileDialog::mfSetTestMode(false);
    QDir(m_dir.filePath(QStringLiteral("Save"))).removeRecursively();
}

// The window belongs to m_pWindow, and the returned pointer is good until the next reset. As the
// new window is built before reset deletes the old one, a test that wants them apart must reset
// m_pWindow itself first.
MainWindow* TestTranslation::openWindow()
{
    m_pWindow.reset(new MainWindow);
    // Stops only the timers directly under the window, so nothing it times itself interferes with
    // a test. Timers of the pages below it go on.
    for (QTimer* pTimer : m_pWindow->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        pTimer->stop();
    return m_pWindow.get();
}

// Every message translated: none unfinished or empty, and none that loses or gains a placeholder.
void TestTranslation::translationIsComplete()
{
    QFile file(kTsPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(kTsPath));
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    int iMessages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A .ts file gives a context's name before its messages, and within a message the source
        // before the translation. Both strings are therefore the right ones when a translation is
        // reached.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString where = context + QStringLiteral(": ") + source;
            // The type attribute marks a message as unfinished, vanished or obsolete; a finished
            // one has none. It must be read before readElementText, which moves the reader past
            // the start tag and its attributes.
            QVERIFY2(xml.attributes().value(QLatin1String("type")).isEmpty(), qPrintable(where));
            // Accepts plain text only: a plural message, with its numerusform elements inside,
            // would be a reading error and fail the test.
            const QString translation = xml.readElementText();
            QVERIFY2(!translation.trimmed().isEmpty(), qPrintable(where));
            QVERIFY2(!hasChinese(translation), qPrintable(where));
            QCOMPARE(placeholders(translation), placeholders(source));
            ++iMessages;
        }
    }
    // Broken XML ends the loop just as the end of the file does, so the error has to be asked for
    // afterwards.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Guards against passing without having checked anything, as with a file that holds no
    // messages.
    QVERIFY(iMessages > 100);
}

// What lupdate makes of the sources now is the file in the tree: a text added or changed in the code without its
// translation, or one left behind, shows here.
void TestTranslation::translationMatchesSources()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString copy = work.filePath(QStringLiteral("vistrel_en.ts"));
    // The script updates the file it is given. Working on a copy leaves the tree unchanged and
    // keeps the existing translations in the input, so an up-to-date file comes out identical.
    QVERIFY(QFile::copy(kTsPath, copy));
    QProcess lupdate;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to the inherited environment, so the script still finds its other tools through PATH.
    environment.insert(QStringLiteral("LUPDATE"), QStringLiteral(VISTREL_LUPDATE));
    lupdate.setProcessEnvironment(environment);
    lupdate.start(QStringLiteral(VISTREL_SOURCE_DIR "/scripts/update-translations.sh"), { copy });
    // Gives false after two minutes, and also when the script cannot be started.
    QVERIFY(lupdate.waitForFinished(120000));
    // The exit code means something only after a normal exit, so both are checked.
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
        lupdate.readAllStandardError().constData());
    QFile tree(kTsPath);
    QFile refreshed(copy);
    QVERIFY(tree.open(QIODevice::ReadOnly) && refreshed.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(refreshed.readAll()), QString::fromUtf8(tree.readAll()));
}

// The rows fix the order of precedence: a known saved choice, then LC_ALL, LC_MESSAGES and LANG,
// of which the first that is not empty decides. zh_CN and zh_TW give Chinese; the other locales
// tried, and none at all, give English.
void TestTranslation::startLanguage_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<int>("expected");
    QTest::newRow("Chinese LANG") << QString() << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8")
                                  << int(ReportText::kChinese);
    QTest::newRow("English LANG") << QString() << QByteArray() << QByteArray() << QByteArray("en_GB.UTF-8")
                                  << int(ReportText::kEnglish);
    // C.UTF-8 names no language, yet it still keeps the Chinese values behind it from being looked
    // at.
    QTest::newRow("LC_ALL first") << QString() << QByteArray("C.UTF-8") << QByteArray("zh_CN") << QByteArray("zh_CN")
                                  << int(ReportText::kEnglish);
    QTest::newRow("LC_MESSAGES before LANG")
        << QString() << QByteArray() << QByteArray("zh_TW.UTF-8") << QByteArray("en_US") << int(ReportText::kChinese);
    QTest::newRow("no locale") << QString() << QByteArray() << QByteArray() << QByteArray()
                               << int(ReportText::kEnglish);
    QTest::newRow("choice over locale") << QStringLiteral("en") << QByteArray() << QByteArray()
                                        << QByteArray("zh_CN.UTF-8") << int(ReportText::kEnglish);
    // An unknown choice is passed over rather than taken as English: the locale decides, here
    // zh_CN.
    QTest::newRow("unknown choice") << QStringLiteral("fr") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8")
                                    << int(ReportText::kChinese);
}

void TestTranslation::startLanguage()
{
    QFETCH(QString, saved);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(int, expected);
    const QByteArray names[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    const QByteArray values[] = { lcAll, lcMessages, lang };
    QByteArray before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = qgetenv(names[i].constData());
        qputenv(names[i].constData(), values[i]);
    }
    // Rows without a choice leave the key absent, since init has cleared the settings.
    if (!saved.isEmpty())
        userSettings().setValue(QStringLiteral("window/language"), saved);
    const ReportText::ELanguage language = CLanguage::mfStartLanguage();
    // The environment is put back before the comparison, because a failing QCOMPARE returns at
    // once and would leave the row's values to later tests.
    for (int i = 0; i < 3; ++i)
        qputenv(names[i].constData(), before[i]);
    QCOMPARE(int(language), expected);
}

// The window as an English user goes through it: the version dialog, the start page and its disk tree, the scan
// settings, a scan of a recorder image to its end with its rows, the merge window empty and filled, a progress
// dialog, the report (written in English too) and the message boxes on the way.
void TestTranslation::englishWindowHasNoChinese()
{
    QVERIFY(CLanguage::mfInstall(ReportText::kEnglish));
    MainWindow* window = openWindow();
    SelectVideoTypeD* versionDialog = window->findChild<SelectVideoTypeD*>();
    QVERIFY(versionDialog);
    QStringList texts = textsOf(versionDialog);
    versionDialog->findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
    // QTRY_VERIFY runs the event loop while it waits, so the window may also appear some time
    // after the click.
    QTRY_VERIFY(window->isVisible());

    SelectUi* source = window->findChild<SelectUi*>();
    // Replaces the machine's real disks, so it must be set before SelectDisk is clicked. The
    // entries cover a readable disk, one with an access error and one with no details at all.
    source->mfSetDiskLister([] {
        return QList<SDiskInfo> { disk("PhysicalMedia:0", "/dev/sda", QString()),
            disk("Removable:1", "/dev/sdb", QStringLiteral("Permission denied")), SDiskInfo() };
    });
    source->findChild<QPushButton*>(QStringLiteral("SelectDisk"))->click();
    // No disk is checked yet, so this brings up the first of the message boxes counted at the end.
    source->findChild<QPushButton*>(QStringLiteral("StartScan"))->click();
    source->findChild<QPushButton*>(QStringLiteral("ScanSettings"))->click();
    SetExportInfo* settings = window->findChild<SetExportInfo*>();
    QVERIFY(settings && settings->isVisible());
    settings->findChild<QDateTimeEdit*>(QStringLiteral("StartTime"))
        ->setDateTime(QDateTime::fromSecsSinceEpoch(1700000000));
    // The end lies before the start, so the click below is refused with a box and the dialog stays
    // open to be read. The scan later runs with the settings unchanged.
    settings->findChild<QDateTimeEdit*>(QStringLiteral("EndTime"))->setDateTime(QDateTime::fromSecsSinceEpoch(0));
    settings->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    texts += textsOf(window);
    texts += textsOf(settings);
    // A refused dialog does not close itself.
    settings->hide();

    CFileDialog::mfQueuePaths({ m_strImage });
    source->findChild<QPushButton*>(QStringLiteral("SelectFile"))->click();
    ScanUi* page = window->findChild<ScanUi*>();
    QVERIFY(page->isVisible());
    QLabel* summary = page->findChild<QLabel*>(QStringLiteral("ScanSummary"));
    // The summary begins with this word once the scan has ended, so the wait checks both the end
    // and the language.
    QTRY_VERIFY_WITH_TIMEOUT(summary->text().startsWith(QStringLiteral("Fragments: ")), 60000);
    CTableModel* model = page->findChild<DropTableView*>()->mfTableModel();
    // The merge window is given records 0 and 1 further down, so at least two rows are needed.
    QVERIFY(model->rowCount() > 1);
    // No row is checked, so this gives a message box instead of an export.
    page->findChild<QPushButton*>(QStringLiteral("Exprot"))->click();
    page->findChild<QPushButton*>(QStringLiteral("Merge"))->click();
    // A window of its own.
    MergeWidegt* merge = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        merge = merge ? merge : qobject_cast<MergeWidegt*>(w);
    QVERIFY(merge && merge->isVisible());
    // Read while empty and again once filled, as the placeholder and the cells show in different
    // states.
    texts += textsOf(merge);
    // The records go straight into the model, which spares the test a drag and drop.
    merge->mfTable()->mfTableModel()->mfAppendFragments({ model->mfRecord(0), model->mfRecord(1) });
    texts += textsOf(merge);
    // A second reading of the window, now with the scan page and its rows.
    texts += textsOf(window);

    const QString report = m_dir.filePath(QStringLiteral("report.html"));
    CFileDialog::mfQueuePaths({ report });
    page->findChild<QPushButton*>(QStringLiteral("Report"))->click();
    // The button is enabled again when the report is done; opening the file earlier could find it
    // incomplete.
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton*>(QStringLiteral("Report"))->isEnabled(), 60000);
    QFile html(report);
    QVERIFY(html.open(QIODevice::ReadOnly));
    QVERIFY(html.readAll().contains("<html lang=\"en\""));

    // Its export thread is never started: the dialog is looked at as it opens.
    std::unique_ptr<ProgressDialog> progress(new ProgressDialog);
    texts += textsOf(progress.get());
    progress.reset();

    // Closing and going back both ask first. The answer No, queued before each click, keeps the
    // window and the scan page in place, and the texts of both questions are still recorded.
    CMessageBox::mfQueueAnswer(QMessageBox::No);
    window->findChild<QPushButton*>(QStringLiteral("Close"))->click();
    CMessageBox::mfQueueAnswer(QMessageBox::No);
    page->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    // Taken once for the whole walk, so the list holds the boxes of all the steps above.
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    // Nothing checked, the end before the start, export without rows, the report, closing, going back.
    QCOMPARE(boxes.size(), 6);
    for (const CMessageBox::SRecord& box : boxes)
        texts << box.strTitle << box.strText;
    const QStringList chinese = chineseIn(texts);
    // Lists all remaining Chinese texts at once, one on each line, instead of stopping at the
    // first.
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

// The switch on the start page turns every open window over at once, and a new window (the next start) comes up in
// the language chosen.
void TestTranslation::switchAppliesAtOnceAndIsRemembered()
{
    QVERIFY(CLanguage::mfInstall(ReportText::kChinese));
    MainWindow* window = openWindow();
    window->findChild<SelectVideoTypeD*>()->findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
    QTRY_VERIFY(window->isVisible());
    // The same pointers are used after the switch, so the test shows that existing widgets change
    // their texts and are not replaced by new ones.
    QPushButton* selectDisk = window->findChild<QPushButton*>(QStringLiteral("SelectDisk"));
    QPushButton* english = window->findChild<QPushButton*>(QStringLiteral("LanguageEnglish"));
    QPushButton* chinese = window->findChild<QPushButton*>(QStringLiteral("LanguageChinese"));
    QVERIFY(english->isVisible() && chinese->isChecked() && !english->isChecked());
    QCOMPARE(selectDisk->text(), QString::fromUtf8("选择磁盘"));
    // Never opened in this test: a hidden dialog must be translated along with the visible window.
    SetExportInfo* settings = window->findChild<SetExportInfo*>();

    QTest::mouseClick(english, Qt::LeftButton);
    // Waits, since the new texts may arrive only through the event loop. The checks that follow
    // rely on the switch being complete by then.
    QTRY_COMPARE(selectDisk->text(), QStringLiteral("Select disks"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Vistrel WFS Video Recovery"));
    QCOMPARE(settings->windowTitle(), QStringLiteral("Scan settings"));
    QCOMPARE(window->findChild<ScanUi*>()->findChild<QPushButton*>(QStringLiteral("Exprot"))->text(),
        QStringLiteral("Export"));
    QVERIFY(english->isChecked() && !chinese->isChecked());
    const QStringList left = chineseIn(textsOf(window) + textsOf(settings));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    QCOMPARE(userSettings().value(QStringLiteral("window/language")).toString(), QStringLiteral("en"));

    // The next start: main installs the remembered language before the window is built.
    m_pWindow.reset();
    // Goes back to Chinese first, so that English in the new window can come only from the
    // remembered choice.
    QVERIFY(CLanguage::mfInstall(ReportText::kChinese));
    QVERIFY(CLanguage::mfInstall(CLanguage::mfStartLanguage()));
    window = openWindow();
    window->findChild<SelectVideoTypeD*>()->findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("SelectDisk"))->text(), QStringLiteral("Select disks"));
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("LanguageEnglish"))->isChecked());

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("LanguageChinese")), Qt::LeftButton);
    QTRY_COMPARE(window->findChild<QPushButton*>(QStringLiteral("SelectDisk"))->text(), QString::fromUtf8("选择磁盘"));
    QCOMPARE(window->windowTitle(), QString::fromUtf8("VistrelWFS监控数据恢复"));
    // Switching back is remembered too: under an English locale only the saved choice can give
    // Chinese here.
    QCOMPARE(CLanguage::mfStartLanguage(), ReportText::kChinese);
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"

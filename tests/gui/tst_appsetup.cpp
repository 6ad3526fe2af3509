/*
 * Checks the process-wide settings that have to be in place before widgets are built. The font
 * fallbacks and the Chinese language are installed once for both tests, which then look at the
 * texts of standard message box buttons and at the glyphs behind a font family name.
 */
#include "CLanguage.h"
#include "shell/AppSetup.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <QTest>

// The process set-up main relies on: Chinese glyphs for the style sheets' font and Chinese texts on Qt's own buttons.
class TestAppSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxButtonsAreChinese();
    void styleSheetFontHasChineseGlyphs();
};

void TestAppSetup::initTestCase()
{
    InstallFontFallbacks();
    QVERIFY(CLanguage::mfInstall(ReportText::kChinese));
}

void TestAppSetup::messageBoxButtonsAreChinese()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示 "), QStringLiteral("是否关闭程序?"),
        QMessageBox::Yes | QMessageBox::No);
    // Searching within the label leaves room for a mnemonic such as (&Y). The box is never shown;
    // its buttons have their texts from creation.
    QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QString::fromUtf8("是")),
        qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY(box.button(QMessageBox::No)->text().contains(QString::fromUtf8("否")));
    // Information boxes offer 确定, not 是.
    QMessageBox information(QMessageBox::Information, QStringLiteral("提示 "), QStringLiteral("成功"), QMessageBox::Ok);
    QVERIFY2(information.button(QMessageBox::Ok)->text().contains(QString::fromUtf8("确定")),
        qPrintable(information.button(QMessageBox::Ok)->text()));
}

void TestAppSetup::styleSheetFontHasChineseGlyphs()
{
    QFont font(QString::fromUtf8("微软雅黑"));
    // The named family need not be installed. What counts is that the font Qt picks has the glyph,
    // and a failure prints that font's family.
    const QFontInfo info(font);
    QVERIFY2(QFontMetrics(font).inFontUcs4(0x6062), qPrintable(info.family()));
}

QTEST_MAIN(TestAppSetup)
#include "tst_appsetup.moc"

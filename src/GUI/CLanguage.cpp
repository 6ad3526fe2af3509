/*
 * Picks the language to start with and swaps the application's translators when it changes. One
 * static state holds the installed translators and the language last asked for; an install removes
 * both old translators before it loads a single new one. A user's choice is stored in the settings
 * and then goes through that same install.
 */
#include "CLanguage.h"

#include "UserSettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace {

const QString kKey = QStringLiteral("window/language");

QString code(ReportText::ELanguage language)
{
    return language == ReportText::kChinese ? QStringLiteral("zh") : QStringLiteral("en");
}

// Both live as long as the application: the one installed is removed before the other goes in.
struct SInstalled
{
    QTranslator* pWindow = nullptr;
    QTranslator* pQt = nullptr;
    ReportText::ELanguage language = ReportText::kChinese;
};

SInstalled& installed()
{
    static SInstalled state;
    return state;
}

// Takes the pointer by reference to null it after the delete, so the next install does not remove
// the same translator twice.
void removeTranslator(QTranslator*& pTranslator)
{
    if (!pTranslator)
        return;
    QCoreApplication::removeTranslator(pTranslator);
    delete pTranslator;
    pTranslator = nullptr;
}

QTranslator* loadTranslator(const QString& name, const QString& folder)
{
    QTranslator* pTranslator = new QTranslator(QCoreApplication::instance());
    // A translator that fails to load is not installed. After either failure it is deleted here,
    // as its parent, the application, would otherwise keep it until exit.
    if (pTranslator->load(name, folder) && QCoreApplication::installTranslator(pTranslator))
        return pTranslator;
    delete pTranslator;
    return nullptr;
}

} // namespace

ReportText::ELanguage CLanguage::mfStartLanguage()
{
    ReportText::ELanguage language = ReportText::kChinese;
    if (ReportText::languageFromCode(UserSettings().value(kKey).toString(), &language))
        return language;
    return ReportText::localeLanguage();
}

ReportText::ELanguage CLanguage::mfCurrent()
{
    return installed().language;
}

bool CLanguage::mfInstall(ReportText::ELanguage language)
{
    SInstalled& state = installed();
    removeTranslator(state.pWindow);
    removeTranslator(state.pQt);
    // Set before loading, so mfCurrent gives the language asked for even when this returns false.
    state.language = language;
    // The sources are Chinese: only English needs the window's translation; Qt's own texts are English unless
    // Debian's Chinese ones are loaded.
    if (language == ReportText::kEnglish) {
        state.pWindow = loadTranslator(QStringLiteral("vistrel_en"), QStringLiteral(":/i18n"));
        return state.pWindow != nullptr;
    }
    state.pQt = loadTranslator(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    return state.pQt != nullptr;
}

bool CLanguage::mfChoose(ReportText::ELanguage language)
{
    // Stored first, so the choice holds for the next start even if its translation cannot be
    // loaded now.
    UserSettings().setValue(kKey, code(language));
    return mfInstall(language);
}

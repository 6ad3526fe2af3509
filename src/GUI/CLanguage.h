#pragma once

#include "report/ReportText.h"

// The language of the window: Chinese (the texts as written in the sources) or English (translations/vistrel_en.ts,
// compiled into the program). The first start follows the locale; a choice on the start page is kept in the user's
// settings (QSettings) and wins from then on. Installing a language sends every widget QEvent::LanguageChange.
class CLanguage
{
public:
    // The remembered choice, else the locale's.
    static ReportText::ELanguage mfStartLanguage();
    // The language installed last; Chinese before any.
    static ReportText::ELanguage mfCurrent();
    // Installs the window's and Qt's own texts (message box buttons, file dialogs) in language; false when a
    // translation could not be loaded, which leaves the Chinese source texts.
    static bool mfInstall(ReportText::ELanguage language);
    // The user's choice: installed at once and remembered for the next start.
    static bool mfChoose(ReportText::ELanguage language);
};

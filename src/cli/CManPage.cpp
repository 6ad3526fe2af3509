/*
 * Turns the texts of CHelpText into roff source for two manual pages, one for the command line and
 * one for the window. A page is a string built from top to bottom: a header, then sections whose
 * prose goes through escape() and whose usage lines and option labels go through arguments().
 * textLine() then guards the start of such a line. A text must be escaped just once, as a second
 * pass would escape the backslashes of the first.
 */
#include "CManPage.h"

#include "CHelpText.h"

#include <QStringList>

namespace {

// A line of text, so that roff does not take it for a request.
QString textLine(const QString& roff)
{
    // Roff looks for a request at the start of a line, and \& prints nothing but moves the
    // character off that position. Only the first character is checked, so the text must hold no
    // newline.
    const bool bControl = roff.startsWith(QLatin1Char('.')) || roff.startsWith(QLatin1Char('\''));
    return (bControl ? QStringLiteral("\\&") : QString()) + roff + QLatin1Char('\n');
}

QString header(const char* pName, const QString& version, const char* pSummary)
{
    // The name is raised to upper case after escaping, which works while \- is the only escape in
    // it; \e would turn into \E.
    const QString name = CManPage::escape(QString::fromUtf8(pName));
    return QStringLiteral(".\\\" Made at build time from the help texts in src/cli/CHelpText.cpp.\n")
        + QStringLiteral(".TH %1 1 \"\" \"Vistrel %2\" \"User Commands\"\n").arg(name.toUpper(), version)
        + QStringLiteral(".SH NAME\n")
        + textLine(name + QStringLiteral(" \\- ") + CManPage::escape(QString::fromUtf8(pSummary)));
}

QString manParagraphs(const char* pText)
{
    QString out;
    const QStringList parts = QString::fromUtf8(pText).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        out += QStringLiteral(".PP\n") + textLine(CManPage::escape(part));
    return out;
}

QString entries(const QVector<SOptionHelp>& options)
{
    QString out;
    for (const SOptionHelp& option : options) {
        QString label = QString::fromUtf8(option.pName);
        if (*option.pValue)
            label += QLatin1Char(' ') + QString::fromUtf8(option.pValue);
        // .TP takes the next line as the label and what follows as the indented text, so a label
        // has to stay on one source line.
        out += QStringLiteral(".TP\n") + textLine(CManPage::arguments(label))
            + textLine(CManPage::escape(QString::fromUtf8(option.pText)));
    }
    return out;
}

// Usage lines, each left-aligned, their continuation indented, none hyphenated.
QString usageLines(const QStringList& lines)
{
    // .ti pulls a single line back by the 4n that .in added, so each usage line starts at the left
    // and its overflow is indented. The closing requests undo the opening ones; without them the
    // text after the block would stay indented and unhyphenated.
    QString out = QStringLiteral(".nh\n.ad l\n.in +4n\n");
    for (const QString& line : lines)
        out += QStringLiteral(".ti -4n\n") + textLine(CManPage::arguments(line));
    return out + QStringLiteral(".in\n.ad\n.hy\n");
}

QString sections(const QVector<SHelpSection>& list)
{
    QString out;
    for (const SHelpSection& section : list) {
        out += QStringLiteral(".SH \"%1\"\n").arg(QString::fromUtf8(section.pTitle).toUpper())
            + manParagraphs(section.pText) + entries(section.entries);
    }
    return out;
}

} // namespace

QString CManPage::cliPage(const QString& version)
{
    QString page = header("vistrel-cli", version, CHelpText::cliSummary());
    QStringList synopses;
    for (const SCommandHelp& command : CHelpText::commands())
        synopses.append(CHelpText::synopsis(command));
    synopses.append(QStringLiteral("vistrel-cli --version"));
    page += QStringLiteral(".SH SYNOPSIS\n") + usageLines(synopses);
    page += QStringLiteral(".SH DESCRIPTION\n") + manParagraphs(CHelpText::cliDescription());
    page += QStringLiteral(".SH COMMANDS\n");
    for (const SCommandHelp& command : CHelpText::commands()) {
        page += QStringLiteral(".SS %1\n").arg(QString::fromUtf8(command.pName))
            + usageLines({ CHelpText::synopsis(command) }) + manParagraphs(command.pDescription)
            + entries(command.options);
    }
    page += QStringLiteral(".SH OPTIONS\n") + entries(CHelpText::globalOptions());
    page += sections(CHelpText::cliSections());
    return page + QStringLiteral(".SH \"SEE ALSO\"\n.BR vistrel (1)\n");
}

QString CManPage::windowPage(const QString& version)
{
    QString page = header("vistrel", version, CHelpText::windowSummary());
    page += QStringLiteral(".SH SYNOPSIS\n.B vistrel\n");
    page += QStringLiteral(".SH DESCRIPTION\n") + manParagraphs(CHelpText::windowDescription());
    page += sections(CHelpText::windowSections());
    return page + QStringLiteral(".SH \"SEE ALSO\"\n.BR vistrel\\-cli (1)\n");
}

QString CManPage::escape(const QString& text)
{
    QString out;
    // Goes by code points, so a character beyond 16 bits gives one escape and not two surrogates.
    // Roff wants at least four hex digits: 中 becomes \[u4E2D], and é is padded to \[u00E9].
    for (const uint c : text.toUcs4()) {
        if (c == '\\')
            out += QStringLiteral("\\e");
        else if (c == '-')
            out += QStringLiteral("\\-");
        else if (c > 0x7e)
            out += QStringLiteral("\\[u%1]").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QChar(c);
    }
    return out;
}

QString CManPage::arguments(const QString& text)
{
    const auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_')
            || c == QLatin1Char('/');
    };
    QString out;
    int depth = 0;
    for (int at = 0; at < text.size();) {
        const QChar c = text.at(at);
        if (!isWordChar(c)) {
            depth += c == QLatin1Char('[') || c == QLatin1Char('(') ? 1 : 0;
            depth -= c == QLatin1Char(']') || c == QLatin1Char(')') ? 1 : 0;
            // A line breaks between the groups of a usage line, not inside one.
            out += c == QLatin1Char(' ') && depth > 0 ? QStringLiteral("\\ ") : escape(c);
            ++at;
            continue;
        }
        int end = at;
        while (end < text.size() && isWordChar(text.at(end)))
            ++end;
        QString word = text.mid(at, end - at);
        at = end;
        QString ellipsis;
        // Trailing dots are usage notation, so SOURCE... becomes an italic SOURCE and plain dots,
        // while the dot inside 0.2 stays. After a bracket, as in "]...", the run is all dots and
        // word ends up empty, hence the test before at(0).
        while (word.endsWith(QLatin1Char('.'))) {
            ellipsis += QLatin1Char('.');
            word.chop(1);
        }
        if (!word.isEmpty()) {
            // Digits and dashes equal their own upper case, so the letter test is what keeps 0.2
            // and -C bold.
            const bool bMetavariable = word == word.toUpper() && word.at(0).isLetter();
            out += (bMetavariable ? QStringLiteral("\\fI") : QStringLiteral("\\fB")) + escape(word)
                + QStringLiteral("\\fR");
        }
        out += ellipsis;
    }
    return out;
}

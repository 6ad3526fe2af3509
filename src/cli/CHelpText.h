#pragma once

#include <QString>
#include <QVector>

// An option of a command, or one of its operands (a name without a leading '-', such as SOURCE...).
struct SOptionHelp
{
    const char* pName; // "--wfs"; "-h, --help" for an option with a short form
    const char* pValue; // what follows the option: "0.2|0.3|0.4" (the choices), DIR, FILE, TIME, ...; "" for none
    const char* pText;
};

struct SCommandHelp
{
    const char* pName;
    bool bInStore; // works on the scan store of the working directory, so -C DIR applies
    const char* pArguments; // what follows the name in the usage line
    const char* pSummary; // one line, for the list of commands
    const char* pDescription; // paragraphs, separated by an empty line
    QVector<SOptionHelp> options;
};

// A part of a manual beside the commands (exit status, files, ...): paragraphs, then entries.
struct SHelpSection
{
    const char* pTitle;
    const char* pText;
    QVector<SOptionHelp> entries;
};

// The help texts of vistrel-cli and of the window, in one place: --help, the usage errors, the man pages and the
// bash completion are all made from them, so they cannot tell different stories.
class CHelpText
{
public:
    static const QVector<SCommandHelp>& commands();
    // Null for a name that is no command.
    static const SCommandHelp* find(const QString& name);
    // -C, --help, --version: before the command (and --help after it too).
    static const QVector<SOptionHelp>& globalOptions();
    static const char* cliSummary();
    static const char* cliDescription();
    static const QVector<SHelpSection>& cliSections();

    static const char* windowSummary();
    static const char* windowDescription();
    static const QVector<SHelpSection>& windowSections();

    // "vistrel-cli [-C DIR] scan [--wfs 0.2|0.3|0.4] ...", on one line.
    static QString synopsis(const SCommandHelp& command);
    // What a terminal shows, 79 columns wide: a command's usage line alone (the hint after a usage error), its whole
    // help (--help), and the help of vistrel-cli itself with the list of commands.
    static QString usage(const SCommandHelp& command);
    static QString help(const SCommandHelp& command);
    static QString overview();

    // Words of text in lines of at most iWidth columns, each line indented by iIndent (the first by iFirstIndent).
    // bKeepGroups breaks no line inside [...] or (...), as in a usage line.
    static QString wrap(const QString& text, int iFirstIndent, int iIndent, int iWidth, bool bKeepGroups = false);
};

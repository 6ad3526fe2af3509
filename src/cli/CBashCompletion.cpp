/*
 * Builds the text of a bash completion script from the tables of CHelpText, so commands and
 * options listed there are offered without a second list here. The script first finds the command
 * word, then branches to that command's own case, which commandCase writes; valueCompletion picks
 * the shell helper for each value or operand. No state is kept between calls.
 */
#include "CBashCompletion.h"

#include "CHelpText.h"

#include <QStringList>

namespace {

// What completes a value or an operand, as shell code; empty when nothing can be offered (a time, a size, an id).
QString valueCompletion(const QString& value)
{
    // Alternatives become a word list: "a|b" gives _vistrel_cli_words "a b".
    if (value.contains(QLatin1Char('|')))
        return QStringLiteral("_vistrel_cli_words \"%1\"").arg(value.split(QLatin1Char('|')).join(QLatin1Char(' ')));
    if (value == QLatin1String("DIR"))
        return QStringLiteral("_vistrel_cli_dirs");
    if (value == QLatin1String("FILE") || value == QLatin1String("SOURCE..."))
        return QStringLiteral("_vistrel_cli_files");
    if (value == QLatin1String("COMMAND")) {
        QStringList names;
        for (const SCommandHelp& command : CHelpText::commands())
            names.append(QString::fromUtf8(command.pName));
        return QStringLiteral("_vistrel_cli_words \"%1\"").arg(names.join(QLatin1Char(' ')));
    }
    return QString();
}

// Splits a help name into its spellings: "-x, --long" gives "-x" and "--long". The separator is a
// comma and one space, exactly.
QStringList optionNames(const SOptionHelp& option)
{
    return QString::fromUtf8(option.pName).split(QStringLiteral(", "));
}

// Writes one command's case branch. Rows starting with '-' are options; another row is the
// operand, and the last such row wins.
QString commandCase(const SCommandHelp& command)
{
    QStringList flags;
    QString values;
    QString operand;
    for (const SOptionHelp& option : command.options) {
        if (*option.pName != '-') {
            operand = valueCompletion(QString::fromUtf8(option.pName));
            continue;
        }
        flags += optionNames(option);
        if (*option.pValue) {
            const QString completion = valueCompletion(QString::fromUtf8(option.pValue));
            // With the value DIR, "-x, --long" gives "-x|--long) _vistrel_cli_dirs; return ;;".
            // The return keeps the code after the inner case from replacing the reply; for a free
            // value it stands alone, so nothing is offered.
            values += QStringLiteral("        %1) %2return ;;\n")
                          .arg(optionNames(option).join(QLatin1Char('|')),
                              completion.isEmpty() ? QString() : completion + QStringLiteral("; "));
        }
    }
    flags << QStringLiteral("-h") << QStringLiteral("--help");
    QString out = QStringLiteral("    %1)\n").arg(QString::fromUtf8(command.pName));
    if (!values.isEmpty())
        out += QStringLiteral("        case $prev in\n") + values + QStringLiteral("        esac\n");
    const QString words = QStringLiteral("_vistrel_cli_words \"%1\"").arg(flags.join(QLatin1Char(' ')));
    // An operand without a completion counts as none here, so the flags are offered at once;
    // otherwise they wait for a leading '-'.
    if (operand.isEmpty())
        out += QStringLiteral("        %1\n").arg(words);
    else
        out += QStringLiteral("        if [[ $cur == -* ]]; then %1; else %2; fi\n").arg(words, operand);
    return out + QStringLiteral("        ;;\n");
}

} // namespace

QString CBashCompletion::script()
{
    QStringList first;
    for (const SOptionHelp& option : CHelpText::globalOptions())
        first += optionNames(option);
    for (const SCommandHelp& command : CHelpText::commands())
        first.append(QString::fromUtf8(command.pName));

    // The helpers read $cur, a local of _vistrel_cli, which bash shows to the functions it calls.
    // For "-C DIR CMD" the loop steps over DIR and command becomes CMD; while command is empty,
    // the global options and command names are offered.
    QString out = QStringLiteral(
        "# bash completion for vistrel-cli, made at build time from its help texts (src/cli/CHelpText.cpp)\n"
        "\n"
        "_vistrel_cli_words() { mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\"); }\n"
        "_vistrel_cli_files() { compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); }\n"
        "_vistrel_cli_dirs() { compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); }\n"
        "\n"
        "_vistrel_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} command= i\n"
        "    COMPREPLY=()\n"
        "    # The command is the first word that is neither an option nor the folder of -C.\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        -C) ((i++)) ;;\n"
        "        -*) ;;\n"
        "        *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    case $command in\n"
        "    \"\")\n"
        "        if [[ $prev == -C ]]; then _vistrel_cli_dirs; else _vistrel_cli_words \"%1\"; fi\n"
        "        ;;\n")
                      .arg(first.join(QLatin1Char(' ')));
    for (const SCommandHelp& command : CHelpText::commands())
        out += commandCase(command);
    return out + QStringLiteral("    esac\n}\n\ncomplete -F _vistrel_cli vistrel-cli\n");
}

/*
 * Holds the help of the command line and of the window as tables of string literals and lays it
 * out for a terminal. The tables are static locals, built on first use and then handed out by
 * reference. usage(), help() and overview() take their texts from them, cut long ones at empty
 * lines and pass them to wrap(), while optionList() sets labels and descriptions in two columns.
 * Layout happens at output time, so the texts in the tables carry no indentation and no line
 * breaks other than the empty lines between paragraphs.
 */
#include "CHelpText.h"

#include <QStringList>

namespace {

// Descriptions start after 25 columns and lines end by column 79, which leaves a description 54
// columns.
const int kWidth = 79;
const int kTextColumn = 25; // where an option's description starts

// Shared by the entries of resume, export and merge, so that the three descriptions of the option
// stay the same.
const char kAcceptChanged[] = "read sources whose size or device identity differs from the scanned ones (a "
                              "re-plugged disk now under another name, a replaced image); refused otherwise, since "
                              "what is read would not be the recorded evidence";
const char kNoThumbnails[] = "make no thumb/ID.jpg (the first key frame of each fragment, made beside the scan "
                             "otherwise)";
// Shared by export and merge. The --format of report takes other values and has a text of its own.
const char kExportFormat[] = "wfs: the recorder's raw stream, as it lies on the disk (default); mp4: the H.264 video "
                             "remuxed into MP4 without re-encoding, for any player, timed at the stream's frame rate "
                             "(the audio is left out: nothing says which codec it holds)";
const char kIds[] = "fragment ids, as 'list' shows them";

// Supplies the entries of the Files section in both cliSections() and windowSections(), which
// differ in the line above them: one refers to -C, the other to the current directory.
QVector<SOptionHelp> storeFiles()
{
    return {
        { "Save/", "",
            "the scan store: the task (the sources and what identifies them), the fragments, the scan's settings "
            "(scanset) and its journal (scanlog); Save/*old hold the previous scans" },
        { "thumb/", "", "ID.jpg: the first key frame of each stored fragment, 160 pixels wide" },
        { "rozuzav.log", "", "the log" },
    };
}

// Splits where two newlines follow each other. Empty parts are dropped, so an empty text gives no
// paragraphs. A single newline would stay inside its paragraph, and wrap() would take it as part
// of a word, because it splits at spaces alone.
QStringList paragraphs(const char* pText)
{
    return QString::fromUtf8(pText).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
}

QString optionLabel(const SOptionHelp& option)
{
    QString label = QString::fromUtf8(option.pName);
    // A missing value is the empty string, not a null pointer: its first character is read here.
    if (*option.pValue)
        label += QLatin1Char(' ') + QString::fromUtf8(option.pValue);
    return label;
}

// "  --wfs 0.2|0.3|0.4      the recorder's ...", the label on a line of its own when it is too long.
QString optionList(const QVector<SOptionHelp>& options)
{
    QString out;
    for (const SOptionHelp& option : options) {
        const QString label = QStringLiteral("  ") + optionLabel(option);
        // The first line is indented like the others, which leaves 25 spaces at the start for the
        // label to overwrite. An empty description still yields those spaces, so the replace below
        // has its full range.
        QString text = CHelpText::wrap(QString::fromUtf8(option.pText), kTextColumn, kTextColumn, kWidth);
        // A label of at most 23 characters fits, which leaves two spaces or more before the
        // description. "  --cameras apart|off" has 21 and shares the line; "  --format
        // csv|json|html" has 24 and gets a line of its own, with the description below it.
        if (label.size() < kTextColumn - 1)
            text.replace(0, kTextColumn, label.leftJustified(kTextColumn));
        else
            out += label + QLatin1Char('\n');
        out += text + QLatin1Char('\n');
    }
    return out;
}

// The title is lowered to match the "commands:" and "options:" headings of overview(). Paragraphs
// follow one another with no empty line between them, unlike in help().
QString sectionText(const SHelpSection& section)
{
    QString out = QString::fromUtf8(section.pTitle).toLower() + QStringLiteral(":\n");
    for (const QString& paragraph : paragraphs(section.pText))
        out += CHelpText::wrap(paragraph, 2, 2, kWidth) + QLatin1Char('\n');
    return out + optionList(section.entries);
}

} // namespace

// The table stays in place once built, so references to it and the pointers that find() returns
// remain valid. Its order is the order of the commands in overview() and in the manual page. A
// command's arguments are written twice, in the usage string and in the option entries; neither is
// derived from the other, so a change to one has to be made in both.
const QVector<SCommandHelp>& CHelpText::commands()
{
    // Brackets in the argument strings have to balance: wrap() and CManPage::arguments() count
    // them to keep a group on one line, and an unclosed one would make the rest of the usage line
    // unbreakable. The dots in "[--export-dir DIR]..." touch the bracket, so they stay with their
    // group.
    static const QVector<SCommandHelp> commands = {
        { "scan", true,
            "[--wfs 0.2|0.3|0.4] [--from TIME] [--to TIME] [--export-dir DIR] [--min-size BYTES] "
            "[--cameras apart|off] [--no-thumbnails] SOURCE...",
            "scan sources and store the fragments found, as a new scan",
            "Reads every SOURCE from its first to its last byte, in the order given, and stores the fragments found "
            "in Save/, with a thumbnail of each in thumb/. The whole task is checked first (every source readable "
            "and of a known size, none given twice, not more than can be open at once); only then is the previous "
            "scan moved to the backups (Save/*old), so a refused scan leaves the store as it was. The settings are "
            "stored with the scan: 'resume' goes on with them.\n\n"
            "Ctrl-C, SIGTERM or SIGHUP stop the scan, save its position and exit with 128 + the signal; a second "
            "Ctrl-C exits at once.",
            {
                { "SOURCE...", "",
                    "disk-image files or block devices (/dev/sdb, /dev/nvme0n1p1, /dev/loop0, ...), opened "
                    "read-only" },
                { "--wfs", "0.2|0.3|0.4", "the recorder's encoding version (default 0.2)" },
                { "--from", "TIME",
                    "drop the fragments that end before TIME: \"YYYY-MM-DD HH:MM:SS\" in local time, or seconds "
                    "since 1970" },
                { "--to", "TIME", "drop the fragments that start after TIME" },
                { "--export-dir", "DIR",
                    "also write every fragment kept into DIR while scanning, as the recorder's raw stream (.WFS)" },
                { "--min-size", "BYTES",
                    "keep only fragments of at least BYTES; without it the minimum grows from 1 KiB by 1 KiB with "
                    "every fragment kept, up to 100 KiB" },
                { "--cameras", "apart|off",
                    "apart (default): each camera's stream in fragments of its own, told apart by its pictures' "
                    "frame numbers and key frames and by the recorder's index, with the index's camera as the "
                    "channel; off: one fragment gathers whatever follows, so cameras are spliced at block "
                    "boundaries (as scans of earlier versions did)" },
                { "--no-thumbnails", "", kNoThumbnails },
            } },
        { "resume", true, "[--wfs 0.2|0.3|0.4] [--no-thumbnails] [--accept-changed-sources]",
            "go on with the stored scan where it stopped",
            "Goes on with the stored scan from its saved position, with the settings it was started with (encoding "
            "version, time window, export while scanning, minimum size, cameras apart or not): a scan stopped, killed "
            "or resumed any "
            "number of times ends with exactly what the uninterrupted scan finds. A finished scan resumes to "
            "nothing. Signals stop it as they stop 'scan'.",
            {
                { "--wfs", "0.2|0.3|0.4",
                    "refused unless it names the scan's own version; another version needs a new scan" },
                { "--no-thumbnails", "", kNoThumbnails },
                { "--accept-changed-sources", "", kAcceptChanged },
            } },
        { "list", true, "[--json]", "print the stored fragments",
            "Prints the fragments of the stored scan, one a line: id, channel, name (start and end time) and size. "
            "It only reads the store, so a store on a read-only medium can be listed.",
            {
                { "--json", "",
                    "print a JSON array instead, with id, channel, start and end (seconds since 1970), size, source "
                    "(the number of the scanned source), name and extents ([start, end] byte ranges on the "
                    "source)" },
            } },
        { "export", true, "--out DIR [--format wfs|mp4] [--accept-changed-sources] (--all | ID...)",
            "write stored fragments into files of their own",
            "Writes each fragment (every one with --all, else those of the ids given) into a file of its own in DIR, "
            "named by its channel, times and id. A file gets its name only once complete: one that could not be "
            "copied whole stays NAME.partial. Ctrl-C, SIGTERM or SIGHUP stop the export after the block being "
            "copied.",
            {
                { "--out", "DIR", "the folder to write into, made when missing; never a source, Save/ or thumb/" },
                { "--format", "wfs|mp4", kExportFormat },
                { "--accept-changed-sources", "", kAcceptChanged },
                { "--all", "", "every stored fragment" },
                { "ID...", "", kIds },
            } },
        { "merge", true, "--out FILE [--format wfs|mp4] [--accept-changed-sources] ID...",
            "write stored fragments one after another into one file",
            "Writes the fragments of the ids given, in the order given, one after another into FILE. The file gets "
            "its name only once complete: a merge that was interrupted or lost a fragment stays FILE.partial. "
            "Signals stop it as they stop 'export'.",
            {
                { "--out", "FILE", "the file to write; never a source, a file in Save/ or thumb/, or a device" },
                { "--format", "wfs|mp4", kExportFormat },
                { "--accept-changed-sources", "", kAcceptChanged },
                { "ID...", "", kIds },
            } },
        { "report", true, "[--out FILE] [--format csv|json|html] [--lang zh|en] [--export-dir DIR]...",
            "write the recovery report of the stored scan",
            "Writes the recovery report: every fragment with its times (local and UTC), size, source and extents; "
            "the scanned sources, the encoding version, the time window, the start and end of the scan, the areas "
            "that could not be read and what each run dropped; and every file an export, a merge or the export "
            "while scanning wrote, as the scan journal recorded it (size, SHA-256, fragments), marked unchanged, "
            "changed or missing. The HTML report is one self-contained page with the thumbnails inside and a time "
            "line per channel. CSV cells that begin with =, +, -, @, a tab or a CR are written as text.",
            {
                { "--out", "FILE", "write the report into FILE (else to standard output)" },
                { "--format", "csv|json|html",
                    "the report's format; without it, the suffix of --out (.csv, .json, .html or .htm), else JSON "
                    "on standard output; another suffix is a usage error" },
                { "--lang", "zh|en",
                    "the language of the report's texts (default: the locale's, from LC_ALL, LC_MESSAGES or LANG: "
                    "zh for one that starts with zh, else en)" },
                { "--export-dir", "DIR",
                    "also look in DIR, by name, for exported files the scan journal does not record (an earlier "
                    "version's); may be given more than once" },
            } },
        { "devices", false, "[--json]", "list the disks and partitions that can be scanned",
            "Lists the whole disks and their partitions as the window's disk tree shows them: name and label, "
            "device path, size and, for a mounted partition, its free space. Reading a device needs read "
            "permission on its node; on Debian, block devices belong to the group disk.",
            {
                { "--json", "",
                    "print a JSON array of disks instead, each with name, path, size, free and its volumes" },
            } },
        { "index", false, "[--json] SOURCE...", "show what the recorder's index of each source lists",
            "Reads only the recorder's file-system index of each SOURCE, in seconds and before any scan: its "
            "version, block and fragment sizes, where the index and data areas lie, how many fragments there are "
            "(reserved, free), the first and last times, every recording it lists (camera, start, end, fragments, "
            "bytes) and what is wrong with it, said plainly (a damaged descriptor, a chain that leaves the index, a "
            "camera byte that is no camera, an index cut short by the end of the source). A source without one is "
            "said to have none. It needs no scan store.",
            {
                { "SOURCE...", "", "disk-image files or block devices, opened read-only" },
                { "--json", "",
                    "print a JSON array instead, one object a source, with the same fields and its recordings" },
            } },
        { "help", false, "[COMMAND]", "print the help of vistrel-cli, or of one command",
            "Prints the list of commands, or the usage and options of COMMAND as 'vistrel-cli COMMAND --help' "
            "does.",
            {
                { "COMMAND", "", "one of the commands of vistrel-cli" },
            } },
    };
    return commands;
}

// Compares the whole name, case included, so neither "Scan" nor "sc" finds a command. The result
// points into the static table: the caller must not delete it.
const SCommandHelp* CHelpText::find(const QString& name)
{
    for (const SCommandHelp& command : commands()) {
        if (name == QLatin1String(command.pName))
            return &command;
    }
    return nullptr;
}

// help() picks entries from here by name: "-C" exactly, and the help option by its ending
// "--help". A change to either name has to be made there too, or the option drops out of the
// commands' help while overview() still lists it.
const QVector<SOptionHelp>& CHelpText::globalOptions()
{
    static const QVector<SOptionHelp> options = {
        { "-C", "DIR",
            "work in DIR: the scan store (Save/), thumb/ and rozuzav.log lie there; else in the current "
            "directory" },
        { "-h, --help", "", "print the help and exit; after a command, the help of that command" },
        { "--version", "", "print the version and exit" },
    };
    return options;
}

const char* CHelpText::cliSummary()
{
    return "recover surveillance video from recorder disks on the command line";
}

const char* CHelpText::cliDescription()
{
    return "vistrel-cli runs Vistrel's engine without a window. It reads a source (a disk, a partition, or "
           "disk-image files) from its first to its last byte, recognises the frame headers of recorders that use "
           "the WFS recorder file system (0.2, 0.3 or 0.4), gathers consecutive frames into fragments (byte "
           "ranges with a start time, an end time and a size) and records them in a resumable scan store. Found "
           "fragments can be listed, exported one file each, merged into one file and described in a recovery "
           "report.\n\n"
           "Sources are evidence: every source is opened read-only and never written to.";
}

// Titles are in mixed case because each output sets its own: the terminal help lowers them and the
// manual page raises them. Entries left as {} add nothing after the text.
const QVector<SHelpSection>& CHelpText::cliSections()
{
    static const QVector<SHelpSection> sections = {
        { "Exit status",
            "0 success; 1 usage error; 2 failure (a source that cannot be opened, no store, a store in use by "
            "another process, fragments that could not be written); 128 + the signal when stopped by one (130 for "
            "Ctrl-C, 143 for SIGTERM, 129 for SIGHUP).",
            {} },
        { "Files", "In the working directory (see -C):", storeFiles() },
        { "Outputs",
            "Nothing written can reach the evidence or the store: an output that would be a source of the scan, a "
            "file in Save/ or thumb/, or a device node is refused, and nothing is written. Every output is written "
            "as NAME.partial and gets its name only once complete.\n\n"
            "One process at a time owns a store: 'scan' and 'resume' own it alone, 'export', 'merge' and 'report' "
            "share it; a command that cannot have it stops at once with \"this scan store is in use by process "
            "N\".",
            {} },
    };
    return sections;
}

const char* CHelpText::windowSummary()
{
    return "recover surveillance video from recorder disks";
}

// The Chinese names need this text to be read as UTF-8; CManPage::escape() then writes them as
// roff escapes. Chinese characters take two columns on a terminal but count as one in wrap(), so
// lines filled by wrap() would come out too wide.
const char* CHelpText::windowDescription()
{
    return "Vistrel recovers surveillance video from disks written by video recorders that use the WFS recorder "
           "file system. It reads a source (a disk, a partition, or disk-image files) from its first to its last "
           "byte, recognises the recorder's frame headers, gathers consecutive frames into fragments and records "
           "them in a resumable scan store. Sources are evidence: they are opened read-only and never written "
           "to.\n\n"
           "The window is in Chinese or English: at first the locale's (Chinese when LC_ALL, else LC_MESSAGES, "
           "else LANG starts with zh), then the language last chosen with the 中文 | English switch of the start "
           "page. The names below are those of the Chinese window.\n\n"
           "The window first asks for the recorder's encoding version (0.4版, 0.3版 or 0.2版); closing that "
           "dialog ends the program. On the source page, 选择磁盘 picks disks or partitions (below the list, what "
           "the recorder's index of the one chosen lists: cameras, recordings, first and last time), 选择文件 "
           "disk-image files, and 加载扫描历史 goes on with the stored scan. The results page lists the fragments "
           "as they are found, each with its channel (the index's camera where the index describes it, which the "
           "channel's tooltip says), and plays the one chosen; 导出 writes the chosen fragments one file each, 合并 "
           "merges them into one file (as MP4 with 导出为MP4), 生成报告 writes the recovery report, and 设置扫描参数 "
           "sets the time window, the export while scanning, a fixed minimum size and whether each camera's video "
           "is kept apart (区分摄像机, on by default).\n\n"
           "vistrel-cli works on the same scan store without a window.";
}

const QVector<SHelpSection>& CHelpText::windowSections()
{
    static const QVector<SHelpSection> sections = {
        { "Files", "In the current directory:", storeFiles() },
    };
    return sections;
}

// For list this gives "vistrel-cli [-C DIR] list [--json]", and for devices, which needs no store,
// "vistrel-cli devices [--json]". The line is left unbroken, since usage() wraps it for the
// terminal and the manual page leaves the breaks to roff.
QString CHelpText::synopsis(const SCommandHelp& command)
{
    QString line = QStringLiteral("vistrel-cli ");
    if (command.bInStore)
        line += QStringLiteral("[-C DIR] ");
    line += QString::fromUtf8(command.pName);
    if (*command.pArguments)
        line += QLatin1Char(' ') + QString::fromUtf8(command.pArguments);
    return line;
}

// Groups stay whole and continuation lines are indented by 8. For scan, the first line runs up to
// "[--to TIME]" and is 78 columns wide; "[--export-dir DIR]" would bring it to 97, so it opens the
// second line.
QString CHelpText::usage(const SCommandHelp& command)
{
    return wrap(QStringLiteral("usage: ") + synopsis(command), 0, 8, kWidth, true) + QLatin1Char('\n');
}

QString CHelpText::help(const SCommandHelp& command)
{
    QString out = usage(command);
    for (const QString& paragraph : paragraphs(command.pDescription))
        out += QLatin1Char('\n') + wrap(paragraph, 0, 0, kWidth) + QLatin1Char('\n');
    // Works on a copy, so that appending the global options leaves the command's entry in the
    // static table as it is.
    QVector<SOptionHelp> options = command.options;
    for (const SOptionHelp& option : globalOptions()) {
        const QString name = QString::fromUtf8(option.pName);
        // -C is shown for commands that use a store, in step with synopsis(), and the help option
        // for all of them. --version passes neither test and is left to overview().
        if ((name == QLatin1String("-C") && command.bInStore) || name.endsWith(QLatin1String("--help")))
            options.append(option);
    }
    return out + QLatin1Char('\n') + optionList(options);
}

QString CHelpText::overview()
{
    // These lines are broken and aligned by hand and do not go through wrap(), so they print as
    // written.
    QString out = QStringLiteral("usage: vistrel-cli [-C DIR] COMMAND [ARGUMENT...]\n"
                                 "       vistrel-cli help [COMMAND]\n"
                                 "       vistrel-cli --version\n");
    for (const QString& paragraph : paragraphs(cliDescription()))
        out += QLatin1Char('\n') + wrap(paragraph, 0, 0, kWidth) + QLatin1Char('\n');
    out += QStringLiteral("\ncommands:\n");
    // Commands are passed off as options with an empty value so that optionList() can align them:
    // the name becomes the label and the summary the description. The entries only borrow the
    // pointers of the commands table.
    QVector<SOptionHelp> list;
    for (const SCommandHelp& command : commands())
        list.append({ command.pName, "", command.pSummary });
    out += optionList(list);
    out += QStringLiteral("\noptions:\n") + optionList(globalOptions());
    for (const SHelpSection& section : cliSections())
        out += QLatin1Char('\n') + sectionText(section);
    return out + QStringLiteral("\nRun 'vistrel-cli COMMAND --help' for the usage and options of a command.\n");
}

// Cuts the text into words at spaces, then fills each line with as many words as fit. Runs of
// spaces shrink to one, and spaces at either end vanish. The last line comes back without a
// newline, which the callers add where they need it, and an empty text gives the first indent
// alone. Widths are counted in QChars, which equal columns for ASCII text.
QString CHelpText::wrap(const QString& text, int iFirstIndent, int iIndent, int iWidth, bool bKeepGroups)
{
    QStringList words;
    QString word;
    int depth = 0;
    for (const QChar c : text) {
        // Both kinds of bracket share one counter, updated before the space test, so with
        // bKeepGroups "(--all | ID...)" comes out as a single word. Without the flag depth stays 0
        // and every space splits.
        if (bKeepGroups && (c == QLatin1Char('[') || c == QLatin1Char('(')))
            ++depth;
        else if (bKeepGroups && (c == QLatin1Char(']') || c == QLatin1Char(')')))
            --depth;
        // Testing for <= 0 instead of == 0 lets words still split after a closing bracket that had
        // no opening one.
        if (c == QLatin1Char(' ') && depth <= 0) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // No space follows the last word, so the loop has not stored it yet.
    if (!word.isEmpty())
        words.append(word);

    QString out;
    QString line(iFirstIndent, QLatin1Char(' '));
    // Tracked apart from line, which may already hold its indent and so cannot tell whether a word
    // has been placed.
    bool bLineEmpty = true;
    for (const QString& next : qAsConst(words)) {
        // The 1 stands for the space before the next word, so a line may be exactly iWidth long.
        // The break is skipped on a line without words: a word longer than the width then runs
        // past the limit, instead of leaving a line of bare indent above it.
        if (!bLineEmpty && line.size() + 1 + next.size() > iWidth) {
            out += line + QLatin1Char('\n');
            line = QString(iIndent, QLatin1Char(' '));
            bLineEmpty = true;
        }
        if (!bLineEmpty)
            line += QLatin1Char(' ');
        line += next;
        bLineEmpty = false;
    }
    return out + line;
}

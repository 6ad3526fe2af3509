/*
 * Turns the arguments of one vistrel-cli call into one command and an exit status. run() takes off
 * -C and the command name, settles help and version, and passes the rest to the method of that
 * command. There the take... helpers remove each option they know from the list, so what is left
 * over is a source, an id or a mistake. Options are checked before folders are created or the
 * store is opened, so a typing error leaves nothing behind. The work itself is then handed to a
 * command, session or listing class. m_command and m_acceptChanged carry state between these
 * steps.
 */
#include "CCliApplication.h"

#include "CDeviceListing.h"
#include "CExportSession.h"
#include "CFragmentListing.h"
#include "CHelpText.h"
#include "CIndexListing.h"
#include "CMediaModule.h"
#include "CReportSession.h"
#include "CScanCommand.h"
#include "ExitStatus.h"
#include "Save/CSchedule.h"
#include "SourcePathText.h"
#include "device/CIO.h"
#include "device/GetTaskInfo.h"
#include "export/COutputGuard.h"
#include "report/CReportFile.h"
#include "stream/RecorderFormat.h"
#include "thumbnail/ThumbnailFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

// Keeps a pointer to the store and references to both streams, so all three must outlive this
// object.
CCliApplication::CCliApplication(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive)
    : m_store(pStore)
    , m_out(out)
    , m_err(err)
    , m_interactive(bInteractive)
{
}

// The order matters: the command is looked up first, then help is answered, then the directory is
// changed, and the command runs last. Every branch returns the exit status of the process.
int CCliApplication::run(QStringList arguments)
{
    // Cleared so that an error found before the command is known points to the general help and
    // not to the usage of a previous run.
    m_command = nullptr;
    QString workDir;
    // -C counts only as the very first argument; after the command name it is an ordinary argument
    // of that command.
    const bool bWorkDir = !arguments.isEmpty() && arguments.first() == QLatin1String("-C");
    if (bWorkDir) {
        if (arguments.size() < 2)
            return usageError(QStringLiteral("-C needs a directory"));
        // With "-C /data list --json" the directory is "/data" and "list --json" goes on as the
        // arguments.
        workDir = arguments.at(1);
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        m_out << CHelpText::overview();
        return kExitSuccess;
    }
    if (name == QLatin1String("--version")) {
        m_out << "vistrel-cli " << QCoreApplication::applicationVersion() << '\n';
        return kExitSuccess;
    }
    // Kept in the member and not in a local, because usageError() prints the usage of this command
    // from here on.
    m_command = CHelpText::find(name);
    if (!m_command)
        return usageError(QStringLiteral("unknown command '%1'").arg(name));
    // Help wherever it is asked for, before anything is checked or touched (the directory of -C included).
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        // The search above does not look at positions, so a "--help" standing where an option
        // expects its value prints the help as well.
        m_out << CHelpText::help(*m_command);
        return kExitSuccess;
    }
    if (name == QLatin1String("help"))
        return help(arguments);
    // Done before any command runs, so relative sources, output paths and the Save folder are all
    // looked up from the new directory.
    if (bWorkDir && !QDir::setCurrent(workDir))
        return failure(QStringLiteral("cannot change to directory %1").arg(workDir));
    if (name == QLatin1String("scan"))
        return scan(arguments);
    if (name == QLatin1String("resume"))
        return resume(arguments);
    if (name == QLatin1String("list"))
        return list(arguments);
    if (name == QLatin1String("export"))
        return exportFragments(arguments);
    if (name == QLatin1String("merge"))
        return merge(arguments);
    if (name == QLatin1String("devices"))
        return devices(arguments);
    if (name == QLatin1String("report"))
        return report(arguments);
    if (name == QLatin1String("index"))
        return index(arguments);
    // Reached when CHelpText knows a name that has no branch above: a new command needs both its
    // help entry and a branch here.
    return usageError(QStringLiteral("unknown command '%1'").arg(name));
}

// Prints the message with the usage of the current command, or with a pointer to the general help
// while none is known. It returns the status so that callers can return the call itself. It does
// not close the store: whoever has opened it must do that first.
int CCliApplication::usageError(const QString& message)
{
    m_err << "vistrel-cli: " << message << '\n';
    if (m_command)
        m_err << CHelpText::usage(*m_command) << "Try 'vistrel-cli " << m_command->pName << " --help'.\n";
    else
        m_err << "Try 'vistrel-cli --help'.\n";
    m_err.flush();
    return kExitUsage;
}

// For errors of the run rather than of the command line: no usage is printed. Like usageError() it
// leaves the store as it is.
int CCliApplication::failure(const QString& message)
{
    m_err << "vistrel-cli: " << message << '\n';
    m_err.flush();
    return kExitFailure;
}

// m_command is the entry of "help" itself here, so its errors show the usage of help and not that
// of the command asked about.
int CCliApplication::help(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        m_out << CHelpText::overview();
        return kExitSuccess;
    }
    if (arguments.size() > 1)
        return usageError(QStringLiteral("help takes one command"));
    const SCommandHelp* pCommand = CHelpText::find(arguments.first());
    if (!pCommand)
        return usageError(QStringLiteral("unknown command '%1'").arg(arguments.first()));
    m_out << CHelpText::help(*pCommand);
    return kExitSuccess;
}

// Removes the first occurrence of the option together with its value. An absent option is a
// success that leaves *pValue alone, so callers put their default there beforehand. For example
// "--out d 3" sets *pValue to "d" and leaves "3". A second occurrence stays in the list and is
// refused by the callers as a leftover, except where report() loops for it.
bool CCliApplication::takeValue(QStringList& arguments, const QString& option, QString* pValue, QString* pError)
{
    const int at = arguments.indexOf(option);
    if (at < 0)
        return true;
    // The option is the last argument. A following argument is taken as the value whatever it
    // looks like, even if it starts with a dash.
    if (at + 1 >= arguments.size()) {
        *pError = QStringLiteral("%1 needs a value").arg(option);
        return false;
    }
    *pValue = arguments.at(at + 1);
    arguments.erase(arguments.begin() + at, arguments.begin() + at + 2);
    return true;
}

// Maps the version text to the number of the recorder format. "0.3" is at index 1 of the list and
// so gives kWfs02 + 1.
bool CCliApplication::takeVideoType(QStringList& arguments, qint32* pVideoType, QString* pError)
{
    // Tested apart from takeValue() so that an empty value is refused as an unknown version
    // instead of passing for an absent option.
    if (!arguments.contains(QStringLiteral("--wfs")))
        return true;
    QString version;
    if (!takeValue(arguments, QStringLiteral("--wfs"), &version, pError))
        return false;
    // The order is part of the calculation below: it must follow the consecutive format numbers
    // that start at kWfs02.
    static const QStringList versions = { QStringLiteral("0.2"), QStringLiteral("0.3"), QStringLiteral("0.4") };
    const int index = versions.indexOf(version);
    if (index < 0) {
        *pError = QStringLiteral("unknown WFS version '%1' (use 0.2, 0.3 or 0.4)").arg(version);
        return false;
    }
    *pVideoType = RecorderFormat::kWfs02 + index;
    return true;
}

// Leaves *pBytes as it is when the option is absent or its value is empty, so the default of the
// caller stays in force.
bool CCliApplication::takeMinimumSize(QStringList& arguments, qint64* pBytes, QString* pError)
{
    QString text;
    if (!takeValue(arguments, QStringLiteral("--min-size"), &text, pError))
        return false;
    if (text.isEmpty())
        return true;
    bool bNumber = false;
    const qint64 i64Bytes = text.toLongLong(&bNumber);
    // The conversion also fails on text such as "4k" and on numbers beyond 64 bits; 0 and negative
    // sizes are refused by the second test.
    if (!bNumber || i64Bytes < 1) {
        *pError = QStringLiteral("--min-size: '%1' is not a size in bytes of at least 1").arg(text);
        return false;
    }
    *pBytes = i64Bytes;
    return true;
}

// Accepts either seconds since 1970 or a date with time, read in the local time zone. Both must
// fit the 32-bit value, that is 0 to 4294967295. Without the option *pValue keeps its default.
bool CCliApplication::takeTime(QStringList& arguments, const QString& option, quint32* pValue, QString* pError)
{
    if (!arguments.contains(option))
        return true;
    QString text;
    if (!takeValue(arguments, option, &text, pError))
        return false;
    bool isNumber = false;
    const qulonglong seconds = text.toULongLong(&isNumber);
    // A number that is too large, such as 4294967296, is not cut off: it falls through to the
    // date, does not match its pattern and is refused there.
    if (isNumber && seconds <= 0xFFFFFFFFull) {
        *pValue = quint32(seconds);
        return true;
    }
    const QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // -1 stands for text that is no date, so the one range check below covers it together with
    // dates before 1970.
    const qint64 since1970 = local.isValid() ? local.toSecsSinceEpoch() : -1;
    if (since1970 < 0 || since1970 > 0xFFFFFFFFll) {
        *pError = QStringLiteral("%1: '%2' is not a time (\"YYYY-MM-DD HH:MM:SS\" or seconds since 1970)")
                      .arg(option, text);
        return false;
    }
    *pValue = quint32(since1970);
    return true;
}

// Fills the settings from the options, checks them against each other, prepares the export folder
// and then starts the scan. What remains after the options are taken are the sources, at least
// one.
int CCliApplication::scan(QStringList arguments)
{
    QString error;
    SScanSettings scanSettings;
    SExportInfo& settings = scanSettings.info;
    QString exportDir;
    QString cameras = QStringLiteral("apart");
    // removeAll() returns how many it removed: none means that thumbnails stay on.
    const bool thumbnails = arguments.removeAll(QStringLiteral("--no-thumbnails")) == 0;
    // The chain stops at the first helper that fails, so error holds the message of exactly that
    // one.
    if (!takeVideoType(arguments, &scanSettings.iVideoType, &error)
        || !takeMinimumSize(arguments, &settings.i64FixedMinimum, &error)
        || !takeTime(arguments, QStringLiteral("--from"), &settings.uStartTime, &error)
        || !takeTime(arguments, QStringLiteral("--to"), &settings.uEndTime, &error)
        || !takeValue(arguments, QStringLiteral("--export-dir"), &exportDir, &error)
        || !takeValue(arguments, QStringLiteral("--cameras"), &cameras, &error))
        return usageError(error);
    if (cameras != QLatin1String("apart") && cameras != QLatin1String("off"))
        return usageError(QStringLiteral("--cameras: '%1' is neither apart nor off").arg(cameras));
    settings.bCamerasApart = cameras == QLatin1String("apart");
    // A bound that was not given takes part with the value SExportInfo starts with. Equal bounds
    // are accepted.
    if (settings.uEndTime < settings.uStartTime)
        return usageError(QStringLiteral("the end of the time window lies before its start"));
    // Known options are gone by now, so a leading dash means an unknown or repeated one. A source
    // whose name starts with a dash has to be written as "./-name".
    for (const QString& argument : qAsConst(arguments)) {
        if (argument.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unknown option '%1'").arg(argument));
    }
    if (arguments.isEmpty())
        return usageError(QStringLiteral("scan needs at least one source"));
    if (!exportDir.isEmpty()) {
        // Checked before mkpath(), so that a refused folder is not created first.
        if (!storeGuard().mfCheckFolder(exportDir, &error))
            return failure(QStringLiteral("refused export folder: %1").arg(error));
        if (!QDir().mkpath(exportDir))
            return failure(QStringLiteral("cannot create the export folder %1").arg(exportDir));
        settings.bExport = true;
        // Made absolute so that the setting does not depend on the working directory.
        settings.strFolder = QDir(exportDir).absolutePath();
    }
    CScanCommand command(m_store, m_out, m_err, m_interactive);
    command.setThumbnails(thumbnails);
    // The new scan must be prepared before its stored state is loaded and run; a failure here ends
    // the command before either.
    if (!command.prepareNewScan(arguments, scanSettings, &error))
        return failure(error);
    command.loadStored();
    return command.run();
}

// Continues the stored scan. --wfs cannot change its version; it is merely compared with the one
// the scan was started with.
int CCliApplication::resume(QStringList arguments)
{
    QString error;
    const bool thumbnails = arguments.removeAll(QStringLiteral("--no-thumbnails")) == 0;
    // 0 means that no --wfs was given, because takeVideoType() leaves the value alone in that
    // case.
    qint32 iAsked = 0;
    if (!takeVideoType(arguments, &iAsked, &error))
        return usageError(error);
    takeAcceptChangedSources(arguments);
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(arguments.first()));
    if (!openStoredScan(CSchedule::kOwnAlone))
        return kExitFailure;
    // A resume goes on as the scan was started: its settings are the store's, never the command line's.
    CScanCommand command(m_store, m_out, m_err, m_interactive);
    command.setThumbnails(thumbnails);
    command.setAcceptChangedSources(m_acceptChanged);
    // loadStored() brings in the settings that run() works with, so it is needed even when no
    // version was asked for.
    const qint32 iStarted = command.loadStored().iVideoType;
    if (iAsked != 0 && iAsked != iStarted) {
        // Closed here because usageError() does not do it.
        m_store->mfClose();
        return usageError(QStringLiteral("this scan was started as %1; start a new scan to use another version")
                              .arg(RecorderFormat::VideoTypeName(iStarted)));
    }
    return command.run();
}

// Opens the store in the given ownership and checks that its files are there. On false the message
// has already been printed, so callers just return kExitFailure. On true the store is open, and
// the caller or the session it starts must close it.
bool CCliApplication::openStoredScan(CSchedule::EOwnership ownership)
{
    if (!m_store->mfOpen(QByteArray(), false, ownership)) {
        failure(m_store->mfLastError());
        return false;
    }
    // Zero means complete; any other value names the missing files and is printed as the code
    // below.
    const CSchedule::StoreFiles missing = m_store->mfGetFileState();
    if (!missing)
        return true;
    m_store->mfClose();
    const QFileInfo task(QDir::current().filePath(QStringLiteral("Save/task")));
    // Only a command that needs the store for itself gets this message: the task file is there but
    // not writable, so telling the user to run 'scan' first would mislead.
    if (ownership == CSchedule::kOwnAlone && task.isFile() && !task.isWritable()) {
        failure(QStringLiteral("the scan store in %1 cannot be written (a read-only medium or folder): list, report "
                               "and export can read it, scan and resume need to write it")
                    .arg(task.absolutePath()));
        return false;
    }
    failure(QStringLiteral("no stored scan in %1 (missing store files, code %2); run 'scan' first")
                .arg(QDir::current().filePath(QStringLiteral("Save")))
                .arg(int(missing)));
    return false;
}

// Arguments are checked before the store is opened. --json may be repeated; anything else is a
// usage error.
int CCliApplication::list(const QStringList& arguments)
{
    const bool json = arguments.contains(QStringLiteral("--json"));
    for (const QString& argument : arguments) {
        if (argument != QLatin1String("--json"))
            return usageError(QStringLiteral("unexpected argument '%1'").arg(argument));
    }
    if (!openStoredScan(CSchedule::kOwnNothing))
        return kExitFailure;
    CFragmentListing listing(m_store);
    if (json)
        listing.writeJson(m_out);
    else
        listing.writeTable(m_out);
    m_out.flush();
    m_store->mfClose();
    return kExitSuccess;
}

// Reads decimal ids of at least 1 and appends them in the order given, duplicates included. For
// "12 0" the 12 is appended before the 0 fails, so the list must not be used after a false. In
// export and merge this also catches unknown options, since "--foo" is no number.
bool CCliApplication::parseIds(const QStringList& arguments, QVector<long>* pIds, QString* pError)
{
    for (const QString& argument : arguments) {
        bool ok = false;
        const long id = argument.toLong(&ok);
        if (!ok || id < 1) {
            *pError = QStringLiteral("'%1' is not a fragment id").arg(argument);
            return false;
        }
        pIds->append(id);
    }
    return true;
}

bool CCliApplication::takeExportFormat(QStringList& arguments, CExportSession::EFormat* pFormat, QString* pError)
{
    // The default: takeValue() leaves it in place when --format is absent.
    QString format = QStringLiteral("wfs");
    if (!takeValue(arguments, QStringLiteral("--format"), &format, pError))
        return false;
    if (format == QLatin1String("wfs") || format == QLatin1String("mp4")) {
        *pFormat = format == QLatin1String("mp4") ? CExportSession::kMp4 : CExportSession::kRaw;
        return true;
    }
    *pError = QStringLiteral("unknown export format '%1' (use wfs or mp4)").arg(format);
    return false;
}

// Writes one file per fragment into a folder. The checks run from cheap to lasting: options, MP4
// module, folder, then the store.
int CCliApplication::exportFragments(const QStringList& arguments)
{
    QStringList rest = arguments;
    QString error;
    QString outDir;
    CExportSession::EFormat format = CExportSession::kRaw;
    if (!takeValue(rest, QStringLiteral("--out"), &outDir, &error) || !takeExportFormat(rest, &format, &error))
        return usageError(error);
    const bool all = rest.removeAll(QStringLiteral("--all")) > 0;
    takeAcceptChangedSources(rest);
    if (outDir.isEmpty())
        return usageError(QStringLiteral("export needs --out DIR"));
    // True in both wrong cases: --all together with ids (true == true), and neither of them (false
    // == false).
    if (all == !rest.isEmpty())
        return usageError(QStringLiteral("export needs either --all or fragment ids"));
    QVector<long> ids;
    if (!parseIds(rest, &ids, &error))
        return usageError(error);
    // Asked for now, so that a missing module is reported before a folder is created or the store
    // is opened.
    if (format == CExportSession::kMp4 && !CMediaModule::mp4(&error))
        return failure(QStringLiteral("cannot write MP4 files: %1; install vistrel again").arg(error));
    // The guard comes before mkpath(), so a refused folder is not created.
    if (!storeGuard().mfCheckFolder(outDir, &error))
        return failure(QStringLiteral("refused output folder: %1").arg(error));
    if (!QDir().mkpath(outDir))
        return failure(QStringLiteral("cannot create the folder %1").arg(outDir));
    if (!openStoredScan(CSchedule::kOwnShared))
        return kExitFailure;
    CExportSession session(m_store, m_out, m_err);
    session.setAcceptChangedSources(m_acceptChanged);
    // An empty list means every fragment to the session, which is how --all is passed on. The
    // session closes the store itself.
    return session.run(all ? QVector<long>() : ids, QDir(outDir).absolutePath(), CExportFiles::kPerFragment, format);
}

// Writes the given fragments into one file. Unlike the folder of an export, the target is checked
// by the session, once the store is open.
int CCliApplication::merge(const QStringList& arguments)
{
    QStringList rest = arguments;
    QString error;
    QString outFile;
    CExportSession::EFormat format = CExportSession::kRaw;
    if (!takeValue(rest, QStringLiteral("--out"), &outFile, &error) || !takeExportFormat(rest, &format, &error))
        return usageError(error);
    takeAcceptChangedSources(rest);
    if (outFile.isEmpty())
        return usageError(QStringLiteral("merge needs --out FILE"));
    QVector<long> ids;
    if (!parseIds(rest, &ids, &error))
        return usageError(error);
    // Must be refused here: the session would take an empty list as every stored fragment.
    if (ids.isEmpty())
        return usageError(QStringLiteral("merge needs the ids of the fragments to merge"));
    if (format == CExportSession::kMp4 && !CMediaModule::mp4(&error))
        return failure(QStringLiteral("cannot write MP4 files: %1; install vistrel again").arg(error));
    if (!openStoredScan(CSchedule::kOwnShared))
        return kExitFailure;
    CExportSession session(m_store, m_out, m_err);
    session.setAcceptChangedSources(m_acceptChanged);
    return session.run(ids, QFileInfo(outFile).absoluteFilePath(), CExportFiles::kSingleFile, format);
}

// Settles format, language and export folders before the store is opened, then lets the session
// write the report.
int CCliApplication::report(const QStringList& arguments)
{
    QStringList rest = arguments;
    QString error;
    QString outFile;
    QString format;
    QString code;
    QStringList exportDirs;
    if (!takeValue(rest, QStringLiteral("--out"), &outFile, &error)
        || !takeValue(rest, QStringLiteral("--format"), &format, &error)
        || !takeValue(rest, QStringLiteral("--lang"), &code, &error))
        return usageError(error);
    // This option may be repeated. Each round removes one occurrence with its value or returns an
    // error, so the loop ends.
    while (rest.contains(QStringLiteral("--export-dir"))) {
        QString dir;
        if (!takeValue(rest, QStringLiteral("--export-dir"), &dir, &error))
            return usageError(error);
        exportDirs.append(dir);
    }
    if (!rest.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(rest.first()));
    // --format comes first, then the ending of the --out name, and JSON applies when neither is
    // given. "--format csv --out a.html" gives CSV, "--out a.html" alone gives HTML.
    CReportFile::EFormat kind = CReportFile::kJson;
    if (!format.isEmpty() && !CReportFile::mfFormatFromName(format, &kind))
        return usageError(QStringLiteral("unknown report format '%1' (use csv, json or html)").arg(format));
    // A name without a known ending is refused rather than written as JSON.
    if (format.isEmpty() && !outFile.isEmpty() && !CReportFile::mfFormatFromName(QFileInfo(outFile).suffix(), &kind))
        return usageError(QStringLiteral("cannot tell the report format from the name '%1': use --format csv, json or "
                                         "html, or a name ending in .csv, .json or .html")
                              .arg(outFile));
    ReportText::ELanguage language = localeLanguage();
    if (!code.isEmpty() && !ReportText::languageFromCode(code, &language))
        return usageError(QStringLiteral("unknown report language '%1' (use zh or en)").arg(code));
    for (const QString& dir : qAsConst(exportDirs)) {
        if (!QFileInfo(dir).isDir())
            return failure(QStringLiteral("the export folder %1 does not exist").arg(dir));
    }
    if (!openStoredScan(CSchedule::kOwnShared))
        return kExitFailure;
    CReportSession session(m_store, m_out);
    const bool written = session.run(kind, language, outFile, exportDirs, &error);
    // Closed on success and on failure alike, before the message of a failure is printed.
    m_store->mfClose();
    return written ? kExitSuccess : failure(error);
}

ReportText::ELanguage CCliApplication::localeLanguage()
{
    return ReportText::localeLanguage();
}

// Sets the member in both directions, so a run without the option does not inherit it. It must be
// called before m_acceptChanged is passed on.
void CCliApplication::takeAcceptChangedSources(QStringList& arguments)
{
    m_acceptChanged = arguments.removeAll(QStringLiteral("--accept-changed-sources")) > 0;
}

// The store's folders, before the store is opened: what an output folder may not be.
COutputGuard CCliApplication::storeGuard() const
{
    COutputGuard guard;
    guard.mfAddProtectedFolder(m_store->mfGetFolder());
    guard.mfAddProtectedFolder(ThumbnailFolder(), false);
    return guard;
}

// Each source opened read-only and its index read; a source that cannot be opened is said so and fails the run.
int CCliApplication::index(QStringList arguments)
{
    const bool json = arguments.removeAll(QStringLiteral("--json")) > 0;
    for (const QString& argument : qAsConst(arguments)) {
        if (argument.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unknown option '%1'").arg(argument));
    }
    if (arguments.isEmpty())
        return usageError(QStringLiteral("index needs at least one source"));
    // JSON entries are collected and printed as one array at the end, while text goes out source
    // by source. A source that cannot be opened has no entry.
    QJsonArray listed;
    int status = kExitSuccess;
    for (const QString& source : qAsConst(arguments)) {
        QString reason;
        std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(source).constData(), &reason));
        if (!reader) {
            m_err << "vistrel-cli: cannot open " << SourcePathText(source) << ": " << reason << '\n';
            // Remembered instead of returned, so that the remaining sources are still listed.
            status = kExitFailure;
            continue;
        }
        CRecorderIndex recorderIndex;
        recorderIndex.mfRead(reader.get(), reader->size());
        if (json)
            listed.append(CIndexListing::toJson(source, recorderIndex));
        else
            CIndexListing::writeText(source, recorderIndex, m_out);
    }
    if (json)
        m_out << QJsonDocument(listed).toJson(QJsonDocument::Indented);
    m_out.flush();
    m_err.flush();
    return status;
}

// Needs no store: the disks are enumerated afresh on each call.
int CCliApplication::devices(const QStringList& arguments)
{
    const bool json = arguments.contains(QStringLiteral("--json"));
    for (const QString& argument : arguments) {
        if (argument != QLatin1String("--json"))
            return usageError(QStringLiteral("unexpected argument '%1'").arg(argument));
    }
    GetTaskInfo enumeration;
    const QList<SDiskInfo> disks = enumeration.mfGetDiskInfo();
    if (json)
        CDeviceListing::writeJson(disks, m_out);
    else
        CDeviceListing::writeTable(disks, m_out);
    m_out.flush();
    return kExitSuccess;
}

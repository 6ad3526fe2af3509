// Export throughput: every recording of a recorder image exported one file each by CExportFiles, against `cp` of
// a file holding the same number of bytes, alternately, from the page cache onto the same file system.
//
// bench_export [--size BYTES] [--pairs N] [--dir DIR] [--image IMAGE]
// The fragments are the image's ground-truth recordings (one extent per range), stored as a scan would store them.

#include "RecorderImageBuilder.h"

#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "device/CIO.h"
#include "export/CExportFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Times CExportFiles writing each stored fragment to its own file and compares that with cp
// copying equally many bytes. prepare() builds or loads an image with its ground truth, stores one
// fragment per recording and writes the source file for cp. It has to succeed first, because
// runExport() and runCp() rely on the store, byte total and folders it leaves behind. Both runs
// empty the same output folder before timing and return seconds, or -1 with the reason in error().
// main alternates them and prints each pair, then the medians.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the two middle
// values: 1, 2, 4, 10 gives 3. The list must not be empty, which main ensures by demanding at
// least one pair.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reads the whole file once so both contenders start from the page cache.
bool warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) { }
    return true;
}

// The first i64Bytes of the image, for cp to copy.
bool writePrefix(const QString& image, const QString& path, qint64 i64Bytes)
{
    QFile in(image);
    QFile copy(path);
    if (!in.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    while (i64Bytes > 0) {
        // The cap makes the copy end exactly at the requested size: for 5 MiB, at most 4 MiB and
        // then the remainder.
        const qint64 n = in.read(buffer.data(), std::min<qint64>(buffer.size(), i64Bytes));
        // An image shorter than requested yields 0 here and fails, since a smaller cp source would
        // make the comparison unequal.
        if (n <= 0 || copy.write(buffer.constData(), n) != n)
            return false;
        i64Bytes -= n;
    }
    return true;
}

// Accepts a plain number or one with K, M or G in either case, as binary multiples: "2k" gives
// shift 10 and value 2, so 2048. Any other suffix stays in the text and fails the conversion. The
// output is written even when the result is false, so callers must check the result first.
bool parseBytes(const QString& text, qint64* pValue)
{
    const QString unit = text.right(1).toUpper();
    const int shift = unit == QLatin1String("K") ? 10
        : unit == QLatin1String("M")             ? 20
        : unit == QLatin1String("G")             ? 30
                                                 : 0;
    bool ok = false;
    const qint64 value = (shift ? text.chopped(1) : text).toLongLong(&ok);
    *pValue = value << shift;
    return ok && value > 0;
}

class CBench
{
public:
    bool prepare(const QString& dir, const QString& image, qint64 i64Size);
    double runExport();
    double runCp();
    qint64 bytes() const { return m_i64Bytes; }
    int fragments() const { return m_iFragments; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& reason)
    {
        m_error = reason;
        return false;
    }
    bool storeFragments(const ImageTruth& truth);
    void clearOutput();

    QString m_dir;
    QString m_image;
    CSchedule m_store;
    CSourceSet m_sources;
    // Sum of all stored fragment sizes; it sets the length of the cp source and is the basis of
    // the MB/s figures.
    qint64 m_i64Bytes = 0;
    int m_iFragments = 0;
    QString m_error;
};

// With an empty image name, a new image of i64Size bytes is built in dir; otherwise i64Size is
// ignored and the truth is read from the file beside the image.
bool CBench::prepare(const QString& dir, const QString& image, qint64 i64Size)
{
    m_dir = dir;
    m_image = image.isEmpty() ? dir + QStringLiteral("/image.bin") : image;
    ImageTruth truth;
    QString reason;
    if (image.isEmpty()) {
        SImageOptions options;
        options.i64Size = i64Size;
        RecorderImageBuilder builder(options);
        if (!builder.buildFile(m_image, &truth))
            return fail(builder.errorString());
    } else if (!truth.load(image + QStringLiteral(".truth.json"), &reason)) {
        return fail(reason);
    }
    // The current folder changes first, so the two relative folders land inside dir. Relative dir
    // or image paths would break from here on, which is why main makes them absolute.
    if (!QDir::setCurrent(dir) || !QDir().mkpath(QStringLiteral("Save")) || !QDir().mkpath(QStringLiteral("out")))
        return fail(QStringLiteral("cannot prepare %1").arg(dir));
    // The order matters: storing the fragments adds up m_i64Bytes, which then limits the prefix
    // written for cp.
    return storeFragments(truth) && writePrefix(m_image, dir + QStringLiteral("/cp-source.bin"), m_i64Bytes)
        && warm(m_image) && warm(dir + QStringLiteral("/cp-source.bin"));
}

// Stored as the source page and the scanner store them: task, reloaded readers, fragments on reader 0.
bool CBench::storeFragments(const ImageTruth& truth)
{
    m_store.mfOpen("", true);
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_image).constData()));
    if (!reader)
        return fail(QStringLiteral("cannot open %1").arg(m_image));
    SSourceInfo source { reader.get(), reader->size(), {} };
    SProgressInfo progress;
    progress.iSourceCount = 1;
    if (!m_store.mfSaveProgress(progress) || !m_store.mfSaveTask({ &source }))
        return fail(m_store.mfLastError());
    // source holds a bare pointer to this reader, so it is released only after the task is saved;
    // the fragments below use the reader reloaded by m_sources.
    reader.reset();
    std::unique_ptr<QList<SShowInfo>> rows(m_store.mfLoadFragmentList());
    QString error;
    if (!m_sources.mfLoad(m_store, &progress, false, &error) || m_sources.mfCount() == 0)
        return fail(error);
    for (const SPlacedRecording& recording : truth.recordings) {
        SFragmentFileInfo fragment;
        fragment.pIO = m_sources.mfReader(0);
        fragment.uStartTime = recording.uStartTime;
        fragment.uEndTime = recording.uEndTime;
        fragment.iChannel = recording.iCamera;
        fragment.pExtents = new QVector<SExtent>;
        for (const SByteRange& range : recording.ranges) {
            fragment.pExtents->append({ range.start, range.end });
            // Range ends are exclusive: 0 to 4096 and 8192 to 10240 add up to 4096 + 2048 = 6144
            // bytes.
            fragment.i64Size += range.end - range.start;
        }
        m_i64Bytes += fragment.i64Size;
        SFragmentFileInfo* items[] = { &fragment };
        if (!m_store.mfSaveFragments(items, 1))
            return fail(m_store.mfLastError());
        ++m_iFragments;
    }
    return true;
}

// Runs before the timer starts; the sync writes out data left by the previous run, so that its
// disk traffic is not charged to the next one.
void CBench::clearOutput()
{
    QDir output(m_dir + QStringLiteral("/out"));
    for (const QString& name : output.entryList(QDir::Files))
        output.remove(name);
    ::sync();
}

double CBench::runExport()
{
    clearOutput();
    QVector<long> ids;
    // Relies on the store numbering fragments from 1 without gaps: three fragments are requested
    // as 1, 2, 3.
    for (long id = 1; id <= m_iFragments; ++id)
        ids.append(id);
    CExportFiles worker;
    worker.mfSetStore(&m_store);
    worker.mfSetSources(&m_sources);
    QElapsedTimer timer;
    timer.start();
    worker.mfStartExport(ids, m_dir + QStringLiteral("/out"), CExportFiles::kPerFragment);
    worker.mfWaitForRunEnd();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // An incomplete export would finish sooner and flatter the ratio, so its time is discarded.
    if (worker.mfGetWrittenCount() != m_iFragments) {
        m_error = QStringLiteral("export wrote %1 of %2 fragments: %3")
                      .arg(worker.mfGetWrittenCount())
                      .arg(m_iFragments)
                      .arg(worker.mfGetFirstError());
        return -1;
    }
    return seconds;
}

double CBench::runCp()
{
    clearOutput();
    QElapsedTimer timer;
    timer.start();
    // Blocks until cp ends, so the time includes starting the process. A cp that cannot be started
    // or crashes gives a negative status and also counts as failed.
    const int status = QProcess::execute(
        QStringLiteral("cp"), { m_dir + QStringLiteral("/cp-source.bin"), m_dir + QStringLiteral("/out/copy.bin") });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (status != 0) {
        m_error = QStringLiteral("cp failed");
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("size"), QStringLiteral("Image size, with K/M/G. Default 1G."),
        QStringLiteral("bytes"), QStringLiteral("1G") });
    parser.addOption({ QStringLiteral("pairs"), QStringLiteral("Export/cp pairs. Default 3."), QStringLiteral("n"),
        QStringLiteral("3") });
    parser.addOption(
        { QStringLiteral("dir"), QStringLiteral("Working folder. Default: a temporary one."), QStringLiteral("dir") });
    parser.addOption(
        { QStringLiteral("image"), QStringLiteral("An existing image with its .truth.json."), QStringLiteral("file") });
    parser.process(app);
    qint64 i64Size = 0;
    // Text that is not a number becomes 0 and is rejected by the check below.
    const int iPairs = parser.value(QStringLiteral("pairs")).toInt();
    if (!parseBytes(parser.value(QStringLiteral("size")), &i64Size) || iPairs < 1) {
        QTextStream(stderr) << "bench_export: bad --size or --pairs; see --help\n";
        return 1;
    }
    // Created even when --dir is given, and deleted when main returns. bench is declared later and
    // so is destroyed before the folder goes.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/bench_export-XXXXXX"));
    const QString dir = parser.isSet(QStringLiteral("dir")) ? QDir(parser.value(QStringLiteral("dir"))).absolutePath()
                                                            : temporary.path();
    const QString image = parser.isSet(QStringLiteral("image"))
        ? QDir().absoluteFilePath(parser.value(QStringLiteral("image")))
        : QString();
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << "bench_export: cannot create " << dir << "\n";
        return 2;
    }

    CBench bench;
    if (!bench.prepare(dir, image, i64Size)) {
        QTextStream(stderr) << "bench_export: " << bench.error() << "\n";
        return 2;
    }
    out() << "export throughput: " << bench.fragments() << " fragments, " << bench.bytes() << " bytes, " << iPairs
          << " pairs\n";
    QVector<double> exports, copies, ratios;
    for (int i = 0; i < iPairs; ++i) {
        const double e = bench.runExport();
        const double c = bench.runCp();
        if (e < 0 || c < 0) {
            QTextStream(stderr) << "bench_export: " << bench.error() << "\n";
            return 2;
        }
        exports.append(e);
        copies.append(c);
        // The ratio is taken within each pair, so slow drift of the machine affects both sides.
        // Its median can differ from the ratio of the medians: pairs 2/1, 3/2 and 8/2 give 2,
        // while the medians 3 and 2 give 1.5.
        ratios.append(e / c);
        out() << QStringLiteral("  pair %1: export %2 s, cp %3 s, ratio %4\n")
                     .arg(i + 1)
                     .arg(e, 0, 'f', 3)
                     .arg(c, 0, 'f', 3)
                     .arg(e / c, 0, 'f', 2);
        out().flush();
    }
    struct rusage usage
    {
    };
    // Covers this process only, not the cp children. Linux reports ru_maxrss in KiB, so 51200
    // prints as 50.0 MiB.
    getrusage(RUSAGE_SELF, &usage);
    const double mb = bench.bytes() / 1e6;
    out() << QStringLiteral("export median %1 s (%2 MB/s), cp median %3 s (%4 MB/s)\n")
                 .arg(median(exports), 0, 'f', 3)
                 .arg(mb / median(exports), 0, 'f', 0)
                 .arg(median(copies), 0, 'f', 3)
                 .arg(mb / median(copies), 0, 'f', 0);
    out() << QStringLiteral("ratio export/cp (median of pairs): %1 (target <= 1.5)\n").arg(median(ratios), 0, 'f', 2);
    out() << QStringLiteral("peak RSS of the benchmark process: %1 MiB\n").arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    // Only the output goes; in a folder given by --dir, the cp source, the stored scan and a built
    // image remain.
    QDir(dir + QStringLiteral("/out")).removeRecursively();
    return 0;
}

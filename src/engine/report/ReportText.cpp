/*
 * Holds the report texts in one table and formats the times the reports print. The table is
 * indexed directly by EText, and a check at compile time keeps its order equal to the enum, so
 * text() needs no search. The language is a parameter of each lookup, not a shared setting.
 * languageFromCode and localeLanguage choose one, from a code or from the environment.
 */
#include "report/ReportText.h"

#include "stream/RecorderFormat.h"

#include <QDateTime>

namespace ReportText {

namespace {

// The texts are plain pointers to literals, which lets the table be checked while compiling;
// text() turns them into a QString on each call.
struct SText
{
    EText id;
    const char* pEnglish;
    const char* pChinese; // UTF-8
};

// A new text needs its entry at the same place here as in EText. The numbered placeholders must
// mean the same in both languages, since callers fill them without knowing which was chosen; their
// order within the sentence may differ. The check below does not look at placeholders.
constexpr SText kTexts[] = {
    { kTitle, "Recovery report", "恢复报告" },
    { kGenerated, "Generated %1 (%2)", "生成于 %1（%2）" },
    { kScan, "Scan", "扫描" },
    { kStore, "Store", "扫描记录" },
    { kEncodingVersion, "Encoding version", "编码版本" },
    { kUnknown, "unknown", "未知" },
    { kTimeWindow, "Time window", "时间范围" },
    { kWindowNone, "none: every time kept", "无：保留所有时间" },
    { kWindowFrom, "from %1", "自 %1 起" },
    { kWindowUntil, "until %1", "至 %1 止" },
    { kWindowBetween, "%1 to %2", "%1 至 %2" },
    { kScanStarted, "Scan started", "扫描开始" },
    { kScanEnded, "Scan ended", "扫描结束" },
    { kFinished, "Finished", "已完成" },
    { kYes, "yes", "是" },
    { kNo, "no", "否" },
    { kFragments, "Fragments", "片段" },
    { kDropped, "Dropped", "未保留" },
    { kDroppedCounts, "%1 below the minimum size, %2 outside the time window, %3 of a single time stamp",
        "%1 个小于最小大小，%2 个不在时间范围内，%3 个只有一个时间点" },
    { kDroppedUncounted, " (%1 runs did not count them)", "（%1 次运行未计数）" },
    { kRuns, "Runs", "各次运行" },
    { kStarted, "Started", "开始" },
    { kEnded, "Ended", "结束" },
    { kVersion, "Version", "版本" },
    { kFromSource, "From source", "起始源" },
    { kFromOffset, "From offset", "起始偏移" },
    { kTimeLine, "Time line", "时间轴" },
    { kSources, "Sources", "扫描源" },
    { kNumber, "#", "序号" },
    { kPath, "Path", "路径" },
    { kSizeBytes, "Size (bytes)", "大小（字节）" },
    { kExtents, "Extents", "区段" },
    { kUnreadableAreas, "Areas that could not be read", "无法读取的区域" },
    { kUnreadableUnknown, "Not known (no scan journal).", "未知（无扫描日志）。" },
    { kNone, "None.", "无。" },
    { kSource, "Source", "源" },
    { kFrom, "From", "起" },
    { kTo, "To", "止" },
    { kBytes, "Bytes", "字节数" },
    { kNotes, "Notes", "说明" },
    { kId, "Id", "编号" },
    { kThumbnail, "Thumbnail", "缩略图" },
    { kChannel, "Channel", "通道" },
    { kIndexed, "In the recorder's index", "录像机索引所载" },
    { kStart, "Start", "开始" },
    { kEnd, "End", "结束" },
    { kDuration, "Duration", "时长" },
    { kSeconds, "%1 s", "%1 秒" },
    { kExtentsLeftOut, "%1 extents, not listed (see the notes)", "%1 个区段，未列出（见说明）" },
    { kFilesOfFragment, "Exported files (SHA-256)", "导出文件（SHA-256）" },
    { kUnreadable, "unreadable", "无法读取" },
    { kThumbnailAlt, "fragment %1", "片段 %1" },
    { kThumbnailsLeftOut, "%1 thumbnails are not in the page: it holds at most %2 MiB of pictures.",
        "%1 张缩略图未放入本页：本页最多容纳 %2 MiB 的图片。" },
    { kExportedFiles, "Exported files", "导出文件" },
    { kExportFoldersSearched, "Also looked for by name in: %1", "另按文件名在以下文件夹中查找：%1" },
    { kNoExportedFiles, "No exported file is recorded or was found.", "没有导出文件的记录，也未找到导出文件。" },
    { kFormat, "Format", "格式" },
    { kDigestWritten, "SHA-256 when written", "写入时的 SHA-256" },
    { kHeldFragments, "Fragments in it", "所含片段" },
    { kWritten, "Written", "写入时间" },
    { kStateNow, "Now", "当前状态" },
    { kStateUnchanged, "unchanged", "未改变" },
    { kStateChanged, "changed", "已改变" },
    { kStateMissing, "missing", "已缺失" },
    { kStateUnrecorded, "not recorded when written; found in an export folder", "写入时未记录；在导出文件夹中找到" },
    { kSizeNow, "now %1 bytes", "现为 %1 字节" },
    { kDigestNow, "now SHA-256 %1", "现 SHA-256 为 %1" },
    { kTimelineTitle, "Recovered recordings per channel", "各通道恢复的录像" },
    { kTimelineEmpty, "No fragment with a known time", "没有已知时间的片段" },
    { kTimelineChannel, "Channel %1", "通道 %1" },
    { kTimelineBar, "%1 recordings, %2", "%1 段录像，%2" },
    { kTimelineUnplaced, "%1 fragments without a known time are not on the time line.",
        "%1 个片段没有已知时间，未显示在时间轴上。" },
    { kNoteTaskIncomplete, "The task could not be read completely: %1", "扫描任务未能完整读取：%1" },
    { kNoteNoJournal,
        "No scan journal: the encoding version, the scan's start and end, the unreadable areas and the files exports "
        "wrote are not known (%1).",
        "无扫描日志：编码版本、扫描的开始与结束、无法读取的区域以及导出写入的文件均未知（%1）。" },
    { kNoteUnreadableRecords, "%1 fragment records could not be read: they are listed without source and extents.",
        "%1 个片段记录无法读取：列出时不含源和区段。" },
    { kNoteTooLong,
        "%1 fragments have more than %2 extents, more than a scan puts in one fragment (a store written by an earlier "
        "version can hold such lists): they are listed with their extent count but without their extents.",
        "%1 个片段的区段多于 %2 个，超过扫描放入一个片段的数量（早期版本写入的扫描记录可能含有这样的列表）："
        "列出区段数，不列出区段。" },
    { kNoteOverBudget,
        "%1 fragments are listed with their extent count but without their extents: a report holds at most %2 "
        "extents in all.",
        "%1 个片段只列出区段数，不列出区段：一份报告最多容纳 %2 个区段。" },
    { kNoteMp4Audio,
        "MP4 files hold the video only: the recorder's audio frames name no codec, so they were left out rather than "
        "given a guessed one.",
        "MP4 文件只含视频：录像机的音频帧未注明编码，因此未导出，而不是猜测一种编码。" },
    { kNoteOutputsLeftOut,
        "%1 lines of the scan journal about exported files are not in the report: it reads at most %2 MiB of them.",
        "扫描日志中有 %1 行导出文件记录未列入报告：报告最多读取 %2 MiB 的此类记录。" },
    { kNoteLinksLeftOut,
        "%1 times an exported file is not named beside a fragment it holds: a report names at most %2 in all; the "
        "list of exported files gives every file's fragments.",
        "有 %1 处导出文件未在其所含片段旁列出：一份报告最多列出 %2 处；导出文件列表给出每个文件所含的全部片段。" },
};

// Compares each entry's id with its index and looks at the first character of both texts. If the
// first two entries changed places, kTexts[0].id would be 1 instead of 0 and the build would stop.
// An entry with a translation left out altogether holds a null pointer, and reading through that
// is no constant expression, so it does not compile either.
constexpr bool inOrder()
{
    for (int i = 0; i < int(sizeof kTexts / sizeof kTexts[0]); ++i) {
        if (kTexts[i].id != i || !kTexts[i].pEnglish[0] || !kTexts[i].pChinese[0])
            return false;
    }
    return true;
}

// The count is compared as well because inOrder() only sees the entries that exist: a text missing
// at the end of the table would leave all the others in order.
static_assert(sizeof kTexts / sizeof kTexts[0] == kTextCount && inOrder(),
    "every report text once, in the order of EText, in both languages");

} // namespace

// The id must be a real text: kTextCount is one past the end of the table, and no range check is
// made here.
QString text(EText id, ELanguage language)
{
    const SText& entry = kTexts[id];
    // The bytes are read as UTF-8, so this file has to be saved and compiled as UTF-8 for the
    // Chinese texts to come out right.
    return QString::fromUtf8(language == kChinese ? entry.pChinese : entry.pEnglish);
}

// The match is exact: "ZH" and "zh-CN" are refused, so what htmlLanguage returns for Chinese
// cannot be passed back in. On false *pLanguage keeps its value, so a default set by the caller
// survives.
bool languageFromCode(const QString& code, ELanguage* pLanguage)
{
    if (code == QLatin1String("en"))
        *pLanguage = kEnglish;
    else if (code == QLatin1String("zh"))
        *pLanguage = kChinese;
    else
        return false;
    return true;
}

ELanguage localeLanguage()
{
    for (const char* pName : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QByteArray value = qgetenv(pName);
        // A variable set to nothing counts as unset. The first one with a value decides alone:
        // with LC_MESSAGES "en_US.UTF-8" and LANG "zh_CN.UTF-8" the result is English, and LANG is
        // not looked at.
        if (!value.isEmpty())
            return value.startsWith("zh") ? kChinese : kEnglish;
    }
    return kEnglish;
}

QString htmlLanguage(ELanguage language)
{
    return language == kChinese ? QStringLiteral("zh-CN") : QStringLiteral("en");
}

// The text depends on the time zone of the machine that formats it. CReportTimeline cuts its
// labels after 19 characters, so date and time must stay in front of the offset at that length.
QString localTime(quint32 uTime)
{
    if (uTime == 0)
        return QString();
    // A fixed offset is always printed with the time, whatever the local zone rules are called.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(uTime), Qt::LocalTime);
    // The offset is the one in force at that moment, so in a zone with summer time two dates may
    // show different ones. For 1700000000 in a zone eight hours ahead it is 28800 seconds, printed
    // as "+08:00".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString utcTime(quint32 uTime)
{
    if (uTime == 0)
        return QString();
    // The UTC time specification is what makes Qt append the "Z".
    return QDateTime::fromSecsSinceEpoch(qint64(uTime), Qt::UTC).toString(Qt::ISODate);
}

// The names are kept in RecorderFormat alone, so a version added there shows up in the reports
// without a change here.
QString encodingVersion(qint32 iVideoType)
{
    return RecorderFormat::VideoTypeName(iVideoType);
}

} // namespace ReportText

#pragma once

#include <QString>
#include <QtGlobal>

// Texts shared by the report formats. Every text a reader of a report sees is here, in English and in Chinese side
// by side (ReportText.cpp); the JSON keys, the CSV column names and the states of exported files in those two stay
// English, since programs read them.
namespace ReportText {

enum ELanguage { kEnglish, kChinese };

enum EText {
    kTitle,
    kGenerated,
    kScan,
    kStore,
    kEncodingVersion,
    kUnknown,
    kTimeWindow,
    kWindowNone,
    kWindowFrom,
    kWindowUntil,
    kWindowBetween,
    kScanStarted,
    kScanEnded,
    kFinished,
    kYes,
    kNo,
    kFragments,
    kDropped,
    kDroppedCounts,
    kDroppedUncounted,
    kRuns,
    kStarted,
    kEnded,
    kVersion,
    kFromSource,
    kFromOffset,
    kTimeLine,
    kSources,
    kNumber,
    kPath,
    kSizeBytes,
    kExtents,
    kUnreadableAreas,
    kUnreadableUnknown,
    kNone,
    kSource,
    kFrom,
    kTo,
    kBytes,
    kNotes,
    kId,
    kThumbnail,
    kChannel,
    kIndexed,
    kStart,
    kEnd,
    kDuration,
    kSeconds,
    kExtentsLeftOut,
    kFilesOfFragment,
    kUnreadable,
    kThumbnailAlt,
    kThumbnailsLeftOut,
    kExportedFiles,
    kExportFoldersSearched,
    kNoExportedFiles,
    kFormat,
    kDigestWritten,
    kHeldFragments,
    kWritten,
    kStateNow,
    kStateUnchanged,
    kStateChanged,
    kStateMissing,
    kStateUnrecorded,
    kSizeNow,
    kDigestNow,
    kTimelineTitle,
    kTimelineEmpty,
    kTimelineChannel,
    kTimelineBar,
    kTimelineUnplaced,
    kNoteTaskIncomplete,
    kNoteNoJournal,
    kNoteUnreadableRecords,
    kNoteTooLong,
    kNoteOverBudget,
    kNoteMp4Audio,
    kNoteOutputsLeftOut,
    kNoteLinksLeftOut,
    kTextCount
};

// The text in the language; arguments are filled in with QString::arg.
QString text(EText id, ELanguage language);
// "en" and "zh"; false for anything else.
bool languageFromCode(const QString& code, ELanguage* pLanguage);
// As the C library chooses the language of messages: LC_ALL before LC_MESSAGES before LANG; Chinese when the first
// set starts with "zh", else English. The command line's reports and the window's first start both follow it.
ELanguage localeLanguage();
// The code a page declares: "en" or "zh-CN".
QString htmlLanguage(ELanguage language);

// ISO 8601 in the machine's local time with its offset ("2023-11-15T06:13:20+08:00"), and in UTC
// ("2023-11-14T22:13:20Z"); empty for 0, the unknown time.
QString localTime(quint32 uTime);
QString utcTime(quint32 uTime);
// "WFS 0.2", "WFS 0.3", "WFS 0.4" for the codes 7, 8, 9; empty for anything else.
QString encodingVersion(qint32 iVideoType);

} // namespace ReportText

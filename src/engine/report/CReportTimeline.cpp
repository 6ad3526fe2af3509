/*
 * Draws fragments as one SVG string. mfSvg first sorts the fragments that have usable times into
 * lanes by channel and finds the earliest start and latest end over all lanes. Those two times fix
 * one scale for the whole picture, so bars in different lanes line up in time. A second pass has
 * bars() merge each lane's fragments into pixel spans, and the axis is drawn below the last lane.
 * Text goes through escaped() before it enters the markup.
 */
#include "report/CReportTimeline.h"

#include "report/ReportText.h"

#include <QMap>

#include <algorithm>

namespace {

constexpr int kLabelWidth = 110;
constexpr int kLaneHeight = 26;
constexpr int kBarHeight = 16;
constexpr int kAxisHeight = 34;
constexpr int kTicks = 4; // labels of a date and time each need about 140 pixels
// Bounds the height of the picture: 1000 lanes of 26 pixels and the axis make 26034 pixels, while
// a 16-bit channel number could ask for 65536 lanes.
constexpr int kMaxLanes = 1000;

// Positions count from the start of the time axis; mfSvg adds kLabelWidth when it draws. bars()
// fills the fields by position, so their order matters.
struct SBar
{
    double x0 = 0; // pixels
    double x1 = 0;
    quint32 uFirst = 0;
    quint32 uLast = 0;
    int iCount = 0;
};

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// An end before the start is refused because the unsigned subtractions in bars() and mfSvg would
// wrap around. A start equal to the end is accepted.
bool placeable(const SReportFragment& fragment)
{
    return fragment.uStartTime != 0 && fragment.uEndTime >= fragment.uStartTime;
}

// Takes the lane by value because it sorts it. uFrom must not be later than any start in the lane,
// or the unsigned difference wraps.
QVector<SBar> bars(QVector<const SReportFragment*> lane, quint32 uFrom, double scale)
{
    std::sort(lane.begin(), lane.end(),
        [](const SReportFragment* a, const SReportFragment* b) { return a->uStartTime < b->uStartTime; });
    QVector<SBar> result;
    for (const SReportFragment* pFragment : qAsConst(lane)) {
        const double x0 = (pFragment->uStartTime - uFrom) * scale;
        // At least one pixel wide, so that a short recording in a long time range stays visible.
        const double x1 = std::max(x0 + 1.0, (pFragment->uEndTime - uFrom) * scale);
        // Sorted by start, a fragment can only touch the last bar. With that bar ending at 20.0,
        // one starting at 20.8 joins it and one at 21.5 opens a new bar. Bars thus start more than
        // two pixels apart, which allows at most 480 in a lane.
        if (!result.isEmpty() && x0 <= result.last().x1 + 1.0) {
            SBar& bar = result.last();
            // A fragment lying inside the bar ends earlier than it does and must not shorten it.
            bar.x1 = std::max(bar.x1, x1);
            bar.uLast = std::max(bar.uLast, pFragment->uEndTime);
            ++bar.iCount;
        } else {
            result.append({ x0, x1, pFragment->uStartTime, pFragment->uEndTime, 1 });
        }
    }
    return result;
}

QString tooltip(const SBar& bar, ReportText::ELanguage language)
{
    const QString span = ReportText::localTime(bar.uFirst) + QStringLiteral(" – ") + ReportText::localTime(bar.uLast);
    return bar.iCount == 1 ? span : ReportText::text(ReportText::kTimelineBar, language).arg(bar.iCount).arg(span);
}

} // namespace

QString CReportTimeline::mfSvg(const QVector<SReportFragment>& fragments, ReportText::ELanguage language)
{
    // Iterating the map gives the lanes in ascending channel order. The pointers refer into the
    // caller's vector, which stays unchanged during the call.
    QMap<quint16, QVector<const SReportFragment*>> lanes;
    quint32 uFrom = 0xFFFFFFFFu;
    quint32 uTo = 0;
    int iUnplaced = 0;
    for (const SReportFragment& fragment : fragments) {
        if (!placeable(fragment)) {
            ++iUnplaced;
            continue;
        }
        if (lanes.size() >= kMaxLanes && !lanes.contains(fragment.uChannel)) {
            ++iUnplaced;
            continue;
        }
        lanes[fragment.uChannel].append(&fragment);
        uFrom = std::min(uFrom, fragment.uStartTime);
        uTo = std::max(uTo, fragment.uEndTime);
    }
    // With no lane the height of one is kept, 60 pixels, so that the line of text for the empty
    // case fits.
    const int iHeight = kAxisHeight + kLaneHeight * std::max(1, int(lanes.size()));
    QString svg = QStringLiteral("<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
                      .arg(kLabelWidth + kWidth + 10)
                      .arg(iHeight);
    svg += QStringLiteral("<title>%1</title>\n").arg(escaped(ReportText::text(ReportText::kTimelineTitle, language)));
    if (lanes.isEmpty()) {
        svg += QStringLiteral("<text x=\"10\" y=\"20\">%1</text>\n")
                   .arg(escaped(ReportText::text(ReportText::kTimelineEmpty, language)));
    } else {
        // Pixels per second. The lower bound of 1 avoids a division by zero when everything lies
        // in one second. Over a day of 86400 seconds, a recording of 1800 seconds is 20 pixels
        // wide.
        const double scale = double(kWidth) / std::max<double>(1.0, double(uTo - uFrom));
        int iLane = 0;
        for (auto it = lanes.cbegin(); it != lanes.cend(); ++it, ++iLane) {
            const int y = iLane * kLaneHeight;
            const QString channel = QStringLiteral("%1").arg(it.key(), 2, 10, QLatin1Char('0'));
            svg += QStringLiteral("<text x=\"4\" y=\"%1\" class=\"lane\">%2</text>\n")
                       .arg(y + kBarHeight)
                       .arg(escaped(ReportText::text(ReportText::kTimelineChannel, language).arg(channel)));
            for (const SBar& bar : bars(it.value(), uFrom, scale)) {
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" class=\"bar\"><title>%5"
                                      "</title></rect>\n")
                           .arg(kLabelWidth + bar.x0, 0, 'f', 1)
                           .arg(y + 4)
                           .arg(bar.x1 - bar.x0, 0, 'f', 1)
                           .arg(kBarHeight)
                           .arg(escaped(tooltip(bar, language)));
            }
        }
        // After the loop iLane is the number of lanes, so this lies just under the last one.
        const int yAxis = iLane * kLaneHeight + 4;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" class=\"axis\"/>\n")
                   .arg(kLabelWidth)
                   .arg(yAxis)
                   .arg(kLabelWidth + kWidth);
        for (int i = 0; i <= kTicks; ++i) {
            const double x = kLabelWidth + double(kWidth) * i / kTicks;
            // Computed in double, since the range times i could exceed 32 bits. Fractions are cut:
            // over 10 seconds the second label is at 2 seconds.
            const quint32 uTime = uFrom + quint32(double(uTo - uFrom) * i / kTicks);
            // The outer labels grow inwards, so they stay within the axis.
            const char* pAnchor = i == 0 ? "start" : (i == kTicks ? "end" : "middle");
            // The first 19 characters are the date and time without the offset:
            // "2023-11-15T06:13:20+08:00" becomes "2023-11-15 06:13:20".
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" class=\"tick\">%4</text>\n")
                       .arg(x, 0, 'f', 1)
                       .arg(yAxis + 18)
                       .arg(QLatin1String(pAnchor),
                           escaped(ReportText::localTime(uTime).left(19).replace(QLatin1Char('T'), QLatin1Char(' '))));
        }
    }
    svg += QStringLiteral("</svg>\n");
    // The note is an HTML paragraph after the closing svg tag, so the result belongs in a page and
    // is not always a lone SVG.
    if (iUnplaced > 0)
        svg += QStringLiteral("<p class=\"note\">%1</p>\n")
                   .arg(escaped(ReportText::text(ReportText::kTimelineUnplaced, language).arg(iUnplaced)));
    return svg;
}

// Draws every image of the interface into a resource folder, so the committed PNGs can be regenerated; and, at build
// time, the application's icon (the logo of WFSLog.png) in the sizes of the desktop's icon theme.
//
//     vistrel-make-images <src/GUI/resources>
//     vistrel-make-images --icons <folder> <name> <size>...     <folder>/<size>x<size>/apps/<name>.png
//
// One look throughout: a near-black title bar, blue-grey panels, light command plates with a blue accent, and a
// brighter hover variant of every button.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace {

// The palette shared by the drawing functions below. Some of them repeat a colour as a literal to
// give it an alpha, such as QColor(63, 127, 208, 90) in backHome for kAccent, so changing a
// constant here does not reach those places.
const QColor kTitleTop(30, 33, 38);
const QColor kTitleBottom(13, 13, 13);
const QColor kBlueGreyDark(36, 47, 63);
const QColor kBlueGrey(58, 74, 96);
const QColor kBlueGreyLight(86, 105, 132);
const QColor kPlate(214, 222, 233);
const QColor kPlateHover(236, 242, 250);
const QColor kAccent(63, 127, 208);
const QColor kAccentHover(96, 158, 236);
const QColor kGlyph(200, 208, 218);
const QColor kCloseHover(200, 70, 60);

using Painter = std::function<void(QPainter&, const QRectF&)>;

// Renders one picture through draw and writes it below root, creating missing folders. A failed
// write is reported on stderr and returned as false, so callers can carry on with the remaining
// images and still fail at the end.
bool save(const QString& root, const QString& relPath, const QSize& size, const Painter& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and many pictures leave part of the area
    // uncovered, such as the corners around a disc. Those parts have to come out transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is written out.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    const QString path = root + QLatin1Char('/') + relPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The format follows the name: ".ico" in lower case gives an icon, and any other ending is
    // written as PNG.
    const QByteArray format
        = path.endsWith(QLatin1String(".ico")) ? QByteArrayLiteral("ico") : QByteArrayLiteral("png");
    if (!image.save(path, format.constData())) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    return true;
}

// The gradient runs straight down the left edge, so the colour depends on the height alone and
// every column of the filled area is the same.
void fillVertical(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// With antialiasing on, a 1-pixel line is crisp only when it runs through pixel centres, so
// callers pass half coordinates. In a 35-pixel-high image r.bottom() - 0.5 is 34.5, which fills
// the last row exactly; a line at 34 would spread over rows 33 and 34.
void hairline(QPainter& p, const QPointF& a, const QPointF& b, const QColor& c)
{
    p.setPen(QPen(c, 1));
    p.drawLine(a, b);
}

// ---- title bar -------------------------------------------------------------------------------------------------

void titleBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, kTitleTop, kTitleBottom);
    hairline(p, QPointF(0, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5), kBlueGrey);
}

// Draws the hover plate first, then sets the pen and the empty brush that the glyph function
// relies on, since the glyphs set neither themselves. The plate needs no pen of its own, so this
// order matters. close selects the red plate; without hover it has no effect.
void titleButton(QPainter& p, const QRectF& r, bool hover, bool close, const std::function<void(QPainter&)>& glyph)
{
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(close ? kCloseHover : kBlueGreyLight);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    }
    p.setPen(QPen(hover ? QColor(Qt::white) : kGlyph, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    glyph(p);
}

// This and the other title glyphs use fixed coordinates around (15, 15), the middle of a 30 x 30
// button. They do not follow the image size, so a different titleButtonSize needs new numbers
// here.
void minGlyph(QPainter& p)
{
    p.drawLine(QPointF(10, 19), QPointF(20, 19));
}
void maxGlyph(QPainter& p)
{
    p.drawRect(QRectF(10, 10, 10, 10));
}
void closeGlyph(QPainter& p)
{
    p.drawLine(QPointF(10, 10), QPointF(20, 20));
    p.drawLine(QPointF(20, 10), QPointF(10, 20));
}
// Two overlapping windows. The front one is a full square from (9, 12) to (18, 21); of the one
// behind only the visible edge is drawn, starting on the front square's top side at (12, 12) and
// ending on its right side at (18, 18).
void normalGlyph(QPainter& p)
{
    p.drawRect(QRectF(9, 12, 9, 9));
    p.drawPolyline(QPolygonF({ QPointF(12, 12), QPointF(12, 9), QPointF(21, 9), QPointF(21, 18), QPointF(18, 18) }));
}

// ---- panels ----------------------------------------------------------------------------------------------------

void footBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, kBlueGreyDark, kTitleBottom.lighter(130));
    hairline(p, QPointF(0, 0.5), QPointF(r.right(), 0.5), kBlueGreyLight);
}

void headBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, QColor(28, 40, 58), kBlueGreyDark);
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    // Each line climbs to the right by the full height, which makes it a 45-degree stripe. The
    // loop starts one height left of the image because stripes that begin out there still cross
    // it: at a height of 123 the first runs from x = -123 at the bottom to x = 0 at the top.
    for (qreal x = -r.height(); x < r.width(); x += 18)
        p.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
    hairline(p, QPointF(0, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5), kAccent);
}

void bodyBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, kBlueGrey, kBlueGreyDark);
}

void leftBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, kBlueGreyLight, kBlueGrey);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    // Drawn in by half a pixel so that the 1-pixel frame lies on the outermost pixels; along the
    // bare edge half of its width would fall outside the image.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void dialogBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, QColor(226, 232, 240), QColor(188, 200, 216));
    p.setPen(QPen(kBlueGreyLight, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- icons -----------------------------------------------------------------------------------------------------

void diskIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    // The platter's diameter comes from the height alone, so the icon needs a rectangle wider than
    // it is tall. In 150 x 100 the platter is 62 across and starts at x = 18, which leaves the
    // right side for the arm and the small dot.
    const qreal d = r.height() * 0.62;
    const QRectF platter(r.left() + r.width() * 0.12, r.center().y() - d / 2, d, d);
    p.drawEllipse(platter);
    // From here on shapes are filled: the spindle and the dot at the lower right. The platter had
    // to be drawn before this to stay a ring.
    p.setBrush(c);
    p.drawEllipse(platter.center(), 2.5, 2.5);
    p.drawLine(QPointF(r.right() - r.width() * 0.12, r.top() + r.height() * 0.25), platter.center());
    p.drawEllipse(QPointF(r.right() - r.width() * 0.16, r.bottom() - r.height() * 0.2), 1.8, 1.8);
}

void documentIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    // The outline leaves out a corner of this size, and the polyline after it draws the folded
    // flap into the gap. Both use the same value, so they keep meeting when the icon is scaled.
    const qreal fold = r.width() * 0.32;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({ QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
        QPointF(r.right(), r.top() + fold) }));
    // Three text lines at 50, 65 and 80 percent of the height. Their inset of 5 pixels is fixed,
    // so the icon has to be wider than 10 pixels.
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + r.height() * (0.5 + 0.15 * i);
        p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right() - 5, y));
    }
}

void historyIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arc starts
    // at 120 degrees, upper left, and runs 300 degrees clockwise to nine o'clock, leaving a gap of
    // 60 degrees. Its start lies at 0.25 of the width and about 0.07 of the height, which is where
    // the arrow head below is placed; changing the start angle means moving that tip too.
    p.drawArc(r, 120 * 16, -300 * 16);
    const QPointF centre = r.center();
    p.drawLine(centre, QPointF(centre.x(), r.top() + r.height() * 0.22));
    p.drawLine(centre, QPointF(centre.x() + r.width() * 0.22, centre.y() + r.height() * 0.1));
    // arrow head at the open end of the arc
    const QPointF tip(r.left() + r.width() * 0.25, r.top() + r.height() * 0.07);
    p.drawPolyline(QPolygonF({ tip + QPointF(-1, 8), tip, tip + QPointF(8, 1) }));
}

// Fills a triangle that points right and spans r. It replaces the painter's pen and brush and does
// not restore them, so callers that go on drawing must set their own again.
void playIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({ r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft() }));
}

// ---- command plates --------------------------------------------------------------------------------------------

// A light plate with its icon left of x = 150, where the button text starts.
void commandPlate(QPainter& p, const QRectF& r, bool hover, void (*icon)(QPainter&, const QRectF&, const QColor&))
{
    const QRectF plate = r.adjusted(1, 4, -1, -4);
    p.setPen(QPen(hover ? kAccentHover : kBlueGreyLight, hover ? 2 : 1));
    p.setBrush(hover ? kPlateHover : kPlate);
    p.drawRoundedRect(plate, 6, 6);
    QRectF bar(plate.left() + 1, plate.top() + 1, 8, plate.height() - 2);
    QPainterPath clip;
    clip.addRoundedRect(plate, 6, 6);
    // The accent bar is a plain rectangle; clipping it to the plate's outline rounds its left
    // corners to match. The restore removes the clip before the icon is drawn.
    p.save();
    p.setClipPath(clip);
    p.fillRect(bar, hover ? kAccentHover : kAccent);
    p.restore();
    // The icon is sized from the plate and placed backwards from its right edge at x = 138, which
    // keeps 12 pixels clear before the text. In a 64-pixel-high image the plate is 56 high, so
    // side is 31.4 and the icon 37.6 wide, starting near x = 100.
    const qreal side = plate.height() * 0.56;
    icon(p, QRectF(138 - side * 1.2, plate.center().y() - side / 2, side * 1.2, side), hover ? kAccent : kBlueGreyDark);
}

// A rounded plate in the accent colour, lighter at the top; brighter under the pointer.
void accentPill(QPainter& p, const QRectF& plate, bool hover)
{
    QLinearGradient g(plate.topLeft(), plate.bottomLeft());
    g.setColorAt(0, hover ? kAccentHover.lighter(110) : kAccent.lighter(115));
    g.setColorAt(1, hover ? kAccentHover : kAccent.darker(120));
    p.setPen(QPen(hover ? QColor(Qt::white) : kAccent.darker(150), 1));
    p.setBrush(g);
    // A radius of half the height turns both ends into half circles, whatever the plate's size.
    p.drawRoundedRect(plate, plate.height() / 2, plate.height() / 2);
}

// The symbol's size and vertical place follow the plate, but its left edge is fixed at x = 62. In
// the 204 x 57 image the plate is 55 high and the triangle about 21 x 23, so it ends near x = 83.
void startPlate(QPainter& p, const QRectF& r, bool hover)
{
    const QRectF plate = r.adjusted(1, 1, -1, -1);
    accentPill(p, plate, hover);
    const qreal side = plate.height() * 0.42;
    playIcon(p, QRectF(62, plate.center().y() - side / 2, side * 0.9, side), Qt::white);
}

// ---- export and merge windows ---------------------------------------------------------------------------------

void exportBackground(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, kBlueGrey, kBlueGreyDark);
    p.setPen(QPen(kBlueGreyLight, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// Stretched between its 10-pixel rounded ends.
void exportProgress(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kAccentHover.lighter(115));
    g.setColorAt(1, kAccent.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The rectangle loses a pixel at the top and the bottom, and the radius is half of what
    // remains: 13 high gives 11 and a radius of 5.5. The curves therefore stay within the 10-pixel
    // ends and are not distorted by the stretching.
    p.drawRoundedRect(r.adjusted(0, 1, 0, -1), r.height() / 2 - 1, r.height() / 2 - 1);
}

void smallClose(QPainter& p, const QRectF& r, bool hover)
{
    const QRectF box = r.adjusted(1, 1, -1, -1);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCloseHover);
        p.drawEllipse(box);
    }
    p.setPen(QPen(hover ? QColor(Qt::white) : kGlyph, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The cross keeps 30 percent of the box free on each side. In a 16-pixel image the box is 14
    // wide and the inset 4.2, so the strokes run from 5.2 to 10.8.
    const qreal inset = box.width() * 0.3;
    const QRectF x = box.adjusted(inset, inset, -inset, -inset);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void mergeHead(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, QColor(28, 40, 58), kBlueGreyDark);
    hairline(p, QPointF(0, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5), kAccent);
}

// Unlike startPlate, this picture is opaque: the gradient fills the whole area before the pill is
// drawn on it with a margin of 8. At 370 x 60 the pill measures 354 x 44.
void mergePlate(QPainter& p, const QRectF& r, bool hover)
{
    fillVertical(p, r, kBlueGrey, kBlueGreyDark);
    const QRectF plate = r.adjusted(8, 8, -8, -8);
    accentPill(p, plate, hover);
}

// ---- pictures --------------------------------------------------------------------------------------------------

void logo(QPainter& p, const QRectF& r)
{
    // Every measure in the logo is a fraction of r, which lets the same function draw the 16-pixel
    // icon and the 1024-pixel one. A fixed pixel size here would break that.
    const QRectF disc = r.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04, -r.height() * 0.04);
    QRadialGradient g(disc.center() - QPointF(disc.width() * 0.2, disc.height() * 0.2), disc.width() * 0.75);
    g.setColorAt(0, kAccentHover);
    g.setColorAt(1, kBlueGreyDark);
    // The rim thins with the size but never below one pixel: 105 / 40 gives 2.6, while 32 / 40
    // would give 0.8 and is raised to 1. The lens ring below is limited in the same way.
    p.setPen(QPen(kPlate, qMax<qreal>(1, r.width() / 40)));
    p.setBrush(g);
    p.drawEllipse(disc);
    // a lens inside a disk platter
    p.setPen(QPen(QColor(255, 255, 255, 200), qMax<qreal>(1, r.width() / 36)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc.center(), disc.width() * 0.3, disc.height() * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    // The triangle reaches 0.4 s to the left of the centre and 0.6 s to the right. Its area is
    // concentrated near the flat side, so an evenly centred box would look pushed to the left.
    const qreal s = disc.width() * 0.16;
    playIcon(p, QRectF(disc.center().x() - s * 0.4, disc.center().y() - s * 0.55, s * 1.0, s * 1.1),
        QColor(255, 255, 255, 230));
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawEllipse(QPointF(disc.center().x() + disc.width() * 0.28, disc.top() + disc.height() * 0.24),
        disc.width() * 0.05, disc.width() * 0.05);
}

// Draws the camera in its own coordinates, about 112 x 70, and lets the painter place and enlarge
// it. The pen is scaled as well, so at 1.1 the 3-pixel stroke becomes 3.3.
void camera(QPainter& p, const QPointF& at, qreal scale, const QColor& c)
{
    p.save();
    // Translated before scaling, so that at is taken in the caller's units and not multiplied by
    // scale. The restore at the end gives the caller its own coordinates back.
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(c.red(), c.green(), c.blue(), 40));
    p.drawRoundedRect(QRectF(0, 0, 90, 40), 8, 8);
    p.drawPolygon(QPolygonF({ QPointF(90, 10), QPointF(112, 0), QPointF(112, 40), QPointF(90, 30) }));
    p.drawLine(QPointF(30, 40), QPointF(40, 70));
    p.drawLine(QPointF(20, 70), QPointF(60, 70));
    p.setBrush(c);
    p.drawEllipse(QPointF(16, 20), 5, 5);
    p.restore();
}

// Places its objects at fractions of the image but draws them at fixed pixel sizes. In a picture
// of another size than 460 x 420 they would move apart or overlap instead of growing with it.
void rightPicture(QPainter& p, const QRectF& r)
{
    fillVertical(p, r, QColor(48, 62, 82), kBlueGreyDark);
    const QColor line(167, 193, 230);
    // a disk on the left, footage frames flowing from it towards the right
    p.save();
    // Moves the origin so the disk can be drawn from (0, 0); at 460 x 420 its corner lands at (46,
    // 151).
    p.translate(r.width() * 0.1, r.height() * 0.36);
    diskIcon(p, QRectF(0, 0, 150, 100), line);
    p.restore();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // The frames step 44 to the right and 10 up, with a gap of 10 between their 34-pixel
        // widths. At 460 x 420 they start at x = 230 and 362 for the first and the last.
        const qreal x = r.width() * 0.5 + i * 44;
        const qreal y = r.height() * 0.44 - i * 10;
        // Opacity grows along the row: 70, 110, 150, 190. The brush has to be set anew for each
        // frame because the play symbol replaces it.
        p.setBrush(QColor(line.red(), line.green(), line.blue(), 70 + 40 * i));
        p.drawRoundedRect(QRectF(x, y, 34, 26), 3, 3);
        p.setBrush(kBlueGreyDark);
        playIcon(p, QRectF(x + 12, y + 7, 11, 12), kBlueGreyDark);
    }
    camera(p, QPointF(r.width() * 0.58, r.height() * 0.12), 1.1, line);
    // the way back: recovered footage saved into a folder
    const QRectF folder(r.width() * 0.62, r.height() * 0.66, 96, 64);
    p.setPen(QPen(line, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(line.red(), line.green(), line.blue(), 40));
    p.drawPolygon(QPolygonF({ folder.topLeft(), folder.topLeft() + QPointF(34, 0), folder.topLeft() + QPointF(42, 10),
        folder.topRight() + QPointF(0, 10), folder.bottomRight(), folder.bottomLeft() }));
    p.setPen(QPen(QColor(line.red(), line.green(), line.blue(), 120), 2, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(r.width() * 0.25, r.height() * 0.64);
    // A curve bent by one control point below its start. At 460 x 420 it leaves (115, 269), is
    // pulled towards (138, 336) and stops 12 pixels short of the folder, at half the folder's
    // height.
    arrow.quadTo(r.width() * 0.3, r.height() * 0.8, folder.left() - 12, folder.center().y());
    p.drawPath(arrow);
    // The head gets a solid pen because dashes would break up its short strokes. Its tip lies 2
    // pixels beyond the end of the dashed curve, which joins the two.
    p.setPen(QPen(QColor(line.red(), line.green(), line.blue(), 160), 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF tip(folder.left() - 10, folder.center().y());
    p.drawPolyline(QPolygonF({ tip + QPointF(-9, -7), tip, tip + QPointF(-9, 7) }));
}

// ---- results page ----------------------------------------------------------------------------------------------

// Tiled along the header: nothing in it may mark where a tile ends.
void tableHeader(QPainter& p, const QRectF& r)
{
    // Both the gradient and the line below it are the same at every x, and the line runs the full
    // width, so neighbouring tiles join without a seam.
    fillVertical(p, r, kPlate, QColor(188, 200, 216));
    hairline(p, QPointF(0, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5), kBlueGreyLight);
}

// A round plate with a house in it, on the header band; the page draws the caption below it in the window's
// language.
void backHome(QPainter& p, const QRectF& r, bool hover)
{
    // Centred across the width but fixed at the top. In the 143 x 122 image the plate covers rows
    // 14 to 82, which leaves 40 rows below it for the caption.
    const QRectF disc(r.center().x() - 34, 14, 68, 68);
    p.setPen(QPen(hover ? kAccentHover : kBlueGreyLight, 2));
    p.setBrush(hover ? QColor(63, 127, 208, 90) : QColor(255, 255, 255, 24));
    p.drawEllipse(disc);
    const QColor glyph = hover ? QColor(Qt::white) : QColor(167, 193, 230);
    p.setPen(QPen(glyph, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = disc.center();
    // The house is built around the plate's centre. The roof falls one pixel per pixel from its
    // top at -16, so at x = 12 it has reached -4, and the walls begin just beneath it at -3. The
    // door ends at 5 + 11 = 16, on the floor line.
    p.drawPolyline(QPolygonF({ c + QPointF(-18, 2), c + QPointF(0, -16), c + QPointF(18, 2) }));
    p.drawPolyline(QPolygonF({ c + QPointF(-12, -3), c + QPointF(-12, 16), c + QPointF(12, 16), c + QPointF(12, -3) }));
    p.drawRect(QRectF(c + QPointF(-4, 5), QSizeF(8, 11)));
}

// A radar sweep: the scan is running.
void scanning(QPainter& p, const QRectF& r)
{
    const QRectF disc = r.adjusted(2, 2, -2, -2);
    p.setPen(QPen(kAccentHover, 1.6));
    p.setBrush(QColor(63, 127, 208, 60));
    p.drawEllipse(disc);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc.center(), disc.width() * 0.25, disc.height() * 0.25);
    QPainterPath sweep;
    sweep.moveTo(disc.center());
    // arcTo takes whole degrees, unlike drawArc with its sixteenths. The sector starts at twelve
    // o'clock and turns 70 degrees clockwise, to 20 degrees above three o'clock; the white dot
    // below sits close to that leading edge.
    sweep.arcTo(disc, 90, -70);
    sweep.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 200, 255, 170));
    p.drawPath(sweep);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(disc.center().x() + disc.width() * 0.3, disc.center().y() - disc.height() * 0.12), 1.8, 1.8);
}

// The bar's trough, stretched between its 20-pixel rounded ends.
void progressFrame(QPainter& p, const QRectF& r)
{
    // At 120 x 39 this gives a trough 28 high with a radius of 14, whose left curve ends at x =
    // 18.5. That is inside the 20-pixel end, so stretching the middle does not distort it. The
    // halves put the outline on whole pixels.
    const QRectF outer = r.adjusted(4.5, 5.5, -4.5, -5.5);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(QColor(10, 16, 26, 170));
    p.drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
    // The shadow line starts at x = 16.5 and ends at 103.5 in the 120-pixel image, inside both end
    // pieces, so the stretched middle carries it without a break.
    hairline(p, QPointF(outer.left() + 12, outer.top() + 1.5), QPointF(outer.right() - 12, outer.top() + 1.5),
        QColor(0, 0, 0, 90));
}

// Three colour stops give the fill a bright upper edge and a darker lower one. As in
// exportProgress the radius is half the reduced height: 19 high gives 17 and a radius of 8.5.
void progressFill(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kAccentHover.lighter(125));
    g.setColorAt(0.5, kAccentHover);
    g.setColorAt(1, kAccent.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0, 1, 0, -1), r.height() / 2 - 1, r.height() / 2 - 1);
}

void progressHighlight(QPainter& p, const QRectF& r)
{
    // The glow is centred 2 pixels right of the middle and fades to nothing at 0.55 of the width.
    // In 20 pixels that is a centre at x = 12 and a reach of 11, so it fades out fully on the left
    // but is still faintly lit where the ellipse ends on the right.
    QRadialGradient g(QPointF(r.center().x() + 2, r.center().y()), r.width() * 0.55);
    g.setColorAt(0, QColor(255, 255, 255, 200));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r.adjusted(0, 2, 0, -2));
}

// Round scan and play buttons: play (start, continue), pause, stop.
void roundButton(QPainter& p, const QRectF& r, bool hover, int iGlyph)
{
    const QRectF disc = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient g(disc.topLeft(), disc.bottomLeft());
    g.setColorAt(0, hover ? kAccentHover.lighter(115) : kBlueGreyLight);
    g.setColorAt(1, hover ? kAccent : kBlueGreyDark);
    p.setPen(QPen(hover ? QColor(Qt::white) : kGlyph, 1.2));
    p.setBrush(g);
    p.drawEllipse(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal s = disc.width() * 0.36;
    const QPointF c = disc.center();
    // iGlyph is 0 for play and 1 for pause; any other value draws the stop square. The table
    // roundButtons in main depends on these numbers.
    if (iGlyph == 0) {
        p.drawPolygon(
            QPolygonF({ c + QPointF(-s * 0.38, -s / 2), c + QPointF(s * 0.55, 0), c + QPointF(-s * 0.38, s / 2) }));
    } else if (iGlyph == 1) {
        // Two bars of 0.3 s with a gap of the same width between them, symmetrical about the
        // centre.
        p.drawRect(QRectF(c.x() - s * 0.45, c.y() - s / 2, s * 0.3, s));
        p.drawRect(QRectF(c.x() + s * 0.15, c.y() - s / 2, s * 0.3, s));
    } else {
        p.drawRect(QRectF(c.x() - s * 0.42, c.y() - s * 0.42, s * 0.84, s * 0.84));
    }
}

void exportGlyph(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({ QPointF(r.left(), r.center().y()), QPointF(r.left(), r.bottom()),
        QPointF(r.right(), r.bottom()), QPointF(r.right(), r.center().y()) }));
    // The shaft stops 5 pixels above the tray's floor so the two strokes do not run together. The
    // arrow head is drawn with fixed 6-pixel arms, fitting the 24 x 20 box that pagePlate hands
    // over.
    p.drawLine(QPointF(r.center().x(), r.bottom() - 5), QPointF(r.center().x(), r.top()));
    p.drawPolyline(QPolygonF({ QPointF(r.center().x() - 6, r.top() + 6), QPointF(r.center().x(), r.top()),
        QPointF(r.center().x() + 6, r.top() + 6) }));
}

void mergeGlyph(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF end(r.right(), r.center().y());
    const QPointF join(r.center().x() + 2, r.center().y());
    // One path holds three strokes, each begun with its own moveTo. The control points lie level
    // with the starting points, so both branches leave horizontally before they bend to the common
    // point, from where a single line continues to the arrow head.
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.quadTo(r.center().x() - 4, r.top(), join.x(), join.y());
    path.moveTo(r.left(), r.bottom());
    path.quadTo(r.center().x() - 4, r.bottom(), join.x(), join.y());
    path.moveTo(join);
    path.lineTo(end);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({ end + QPointF(-6, -6), end, end + QPointF(-6, 6) }));
}

// An accent plate with its glyph left of x = 70, where the white button text starts.
void pagePlate(QPainter& p, const QRectF& r, bool hover, void (*glyph)(QPainter&, const QRectF&, const QColor&))
{
    const QRectF plate = r.adjusted(1, 2, -1, -2);
    QLinearGradient g(plate.topLeft(), plate.bottomLeft());
    g.setColorAt(0, hover ? kAccentHover.lighter(112) : kAccent.lighter(108));
    g.setColorAt(1, hover ? kAccent : kAccent.darker(135));
    p.setPen(QPen(hover ? QColor(Qt::white) : kAccent.darker(160), 1));
    p.setBrush(g);
    p.drawRoundedRect(plate, 6, 6);
    // The glyph box is fixed at x = 30 to 54, which leaves 16 pixels before the text. Vertically
    // it is centred on the plate: in a 45-pixel-high image it covers 12.5 to 32.5.
    glyph(p, QRectF(30, plate.center().y() - 10, 24, 20), Qt::white);
}

void nothingPlays(QPainter& p, const QRectF& r)
{
    const QColor line(167, 193, 230, 150);
    const QRectF film = r.adjusted(10, 26, -10, -26);
    p.setPen(QPen(line, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(167, 193, 230, 24));
    p.drawRoundedRect(film, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    for (int i = 0; i < 6; ++i) {
        // Spreads six holes evenly between margins of 10. The 26 taken off are both margins and
        // one hole's width of 6; at 128 pixels the film is 108 wide, so the step is 82 / 5 = 16.4
        // and the last hole ends exactly 10 before the film's right edge.
        const qreal x = film.left() + 10 + i * (film.width() - 26) / 5;
        p.drawRoundedRect(QRectF(x, film.top() + 6, 6, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(x, film.bottom() - 13, 6, 7), 1.5, 1.5);
    }
    playIcon(p, QRectF(r.center().x() - 11, r.center().y() - 14, 26, 28), line);
}

} // namespace

// The logo drawn at each size rather than the 105-pixel picture scaled: sharp at 256 pixels as at 16.
int icons(const QString& folder, const QString& name, const QStringList& sizes)
{
    bool ok = true;
    for (const QString& text : sizes) {
        // toInt gives 0 for text that is not a number, so the range check catches that too. A bad
        // size ends the run at once with code 2, while icons already written for earlier sizes
        // stay on disk.
        const int size = text.toInt();
        if (size < 16 || size > 1024) {
            QTextStream(stderr) << "vistrel-make-images: '" << text << "' is not an icon size\n";
            return 2;
        }
        // %1 stands twice in the pattern and one arg call fills both: size 48 gives "48x48/apps/"
        // followed by the name.
        ok &= save(folder, QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(name), QSize(size, size), logo);
    }
    return ok ? 0 : 1;
}

// Has two modes: with --icons it draws only the logo in the sizes asked for, otherwise it draws
// the whole set into the given folder. The exit code is 0 when everything was written, 1 when an
// image could not be written and 2 for wrong arguments.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Five arguments are the program, --icons, the folder, the name and at least one size;
    // everything from the fifth on is taken as a size.
    if (arguments.size() >= 5 && arguments.at(1) == QLatin1String("--icons"))
        return icons(arguments.at(2), arguments.at(3), arguments.mid(4));
    // Qt removes the options it handles itself from argc and argv while app is constructed. A call
    // with "-platform offscreen" and a folder therefore still counts as 2 here, which is why this
    // test must come after app.
    if (argc != 2) {
        QTextStream(stderr) << "usage: vistrel-make-images <resource folder>\n"
                               "       vistrel-make-images --icons <folder> <name> <size>...\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Files are written under exactly these folder and file names, unusual spellings included.
    // Whatever loads an image has to use the same spelling, so a rename here must be made there as
    // well.
    const QString title = QStringLiteral("image/Title/");
    const QString templet = QStringLiteral("image/Templet/");
    const QString selectUi = QStringLiteral("image/Templet/SlectUi/");
    const QSize titleButtonSize(30, 30);

    // One title bar button: its two file names, the glyph drawn in both, and whether its hover
    // plate is the red one.
    struct SButton
    {
        const char* normal;
        const char* hover;
        void (*glyph)(QPainter&);
        bool close;
    };
    const SButton titleButtons[] = {
        { "Min.png", "MinHever.png", minGlyph, false },
        { "Normal.png", "Normalhever.png", normalGlyph, false },
        { "Max.png", "MaxHever.png", maxGlyph, false },
        { "Close.png", "CloseHever.png", closeGlyph, true },
    };
    // One plate with an icon and its two file names. The table pagePlates further down uses the
    // same type, with pagePlate instead of commandPlate doing the drawing.
    struct SPlate
    {
        const char* normal;
        const char* hover;
        void (*icon)(QPainter&, const QRectF&, const QColor&);
    };
    // The history button shows "OpenScheduleHever.png" at rest and "OpenSchedule.png" under the cursor.
    const SPlate plates[] = {
        { "SelectDisk.png", "SelectDiskHover.png", diskIcon },
        { "SelectFile.png", "SelectFilehever.png", documentIcon },
        { "OpenScheduleHever.png", "OpenSchedule.png", historyIcon },
    };

    // ok gathers the results with &=, which always evaluates its right side. One failed image
    // therefore does not stop the others from being drawn.
    bool ok = save(root, title + QStringLiteral("TitleBg.png"), QSize(858, 35), titleBackground);
    for (const SButton& b : titleButtons) {
        for (bool hover : { false, true }) {
            // Capturing by reference is enough here because save calls the function before it
            // returns and does not keep it.
            ok &= save(root, title + QLatin1String(hover ? b.hover : b.normal), titleButtonSize,
                [&](QPainter& p, const QRectF& r) { titleButton(p, r, hover, b.close, b.glyph); });
        }
    }
    ok &= save(root, templet + QStringLiteral("FootB.png"), QSize(858, 45), footBackground);
    ok &= save(root, templet + QStringLiteral("HeadBg.png"), QSize(760, 123), headBackground);
    ok &= save(root, templet + QStringLiteral("BodyBg.png"), QSize(760, 440), bodyBackground);
    ok &= save(root, selectUi + QStringLiteral("BodyLeftBg.png"), QSize(276, 440), leftBackground);
    for (const SPlate& plate : plates) {
        for (bool hover : { false, true }) {
            ok &= save(root, selectUi + QLatin1String(hover ? plate.hover : plate.normal), QSize(260, 64),
                [&](QPainter& p, const QRectF& r) { commandPlate(p, r, hover, plate.icon); });
        }
    }
    ok &= save(root, selectUi + QStringLiteral("BodyRightStartScan.png"), QSize(204, 57),
        [](QPainter& p, const QRectF& r) { startPlate(p, r, false); });
    ok &= save(root, selectUi + QStringLiteral("BodyRightStartScanHover.png"), QSize(204, 57),
        [](QPainter& p, const QRectF& r) { startPlate(p, r, true); });
    ok &= save(root, selectUi + QStringLiteral("BodyRightImage.png"), QSize(460, 420), rightPicture);
    ok &= save(root, QStringLiteral("image/WFSLog.png"), QSize(105, 105), logo);
    ok &= save(root, QStringLiteral("image/WFSLog.ico"), QSize(32, 32), logo);
    ok &= save(root, QStringLiteral("images/tree_bg.png"), QSize(294, 120), dialogBackground);
    const QString exportUi = QStringLiteral("image/Templet/Export/");
    const QString mergeUi = QStringLiteral("image/Templet/Merge/");
    ok &= save(root, exportUi + QStringLiteral("ExportBg.png"), QSize(349, 61), exportBackground);
    ok &= save(root, exportUi + QStringLiteral("ExportPro.png"), QSize(60, 13), exportProgress);
    ok &= save(root, mergeUi + QStringLiteral("MergeHead.png"), QSize(370, 31), mergeHead);
    ok &= save(root, mergeUi + QStringLiteral("MergerTableBg.png"), QSize(370, 310), dialogBackground);
    // The export and merge folders each get their own copy of the same pair of close buttons,
    // under the same names.
    for (const QString& folder : { exportUi, mergeUi }) {
        for (bool hover : { false, true }) {
            ok &= save(root, folder + (hover ? QStringLiteral("Closehever.png") : QStringLiteral("Close.png")),
                QSize(16, 16), [hover](QPainter& p, const QRectF& r) { smallClose(p, r, hover); });
        }
    }
    for (bool hover : { false, true }) {
        ok &= save(root, mergeUi + (hover ? QStringLiteral("StartMergeHever.png") : QStringLiteral("StartMerge.png")),
            QSize(370, 60), [hover](QPainter& p, const QRectF& r) { mergePlate(p, r, hover); });
    }
    const QString scanUi = QStringLiteral("image/Templet/ScanUi/");
    // HeadBg.png and BodyBg.png also exist one folder up at a width of 760. The drawing functions
    // are shared and adapt to the size passed, so a change to one of them alters both pictures.
    ok &= save(root, scanUi + QStringLiteral("HeadBg.png"), QSize(848, 123), headBackground);
    ok &= save(root, scanUi + QStringLiteral("BodyBg.png"), QSize(848, 349), bodyBackground);
    ok &= save(root, scanUi + QStringLiteral("TableHeaderBg.png"), QSize(120, 35), tableHeader);
    ok &= save(root, scanUi + QStringLiteral("IsScan.png"), QSize(30, 29), scanning);
    // The size belongs to the numbers in progressFrame: with 20 pixels kept at each end, 80 remain
    // in the middle to be stretched.
    ok &= save(root, scanUi + QStringLiteral("ProgerssBg.png"), QSize(120, 39), progressFrame);
    ok &= save(root, scanUi + QStringLiteral("Progress.png"), QSize(40, 19), progressFill);
    ok &= save(root, scanUi + QStringLiteral("ProgressHighLight.png"), QSize(20, 19), progressHighlight);
    ok &= save(root, scanUi + QStringLiteral("NothingPlay.png"), QSize(128, 128), nothingPlays);
    struct SRound
    {
        const char* normal;
        const char* hover;
        int iGlyph;
    };
    // The last column is the glyph number roundButton expects, so the entries may be reordered but
    // not renumbered.
    const SRound roundButtons[] = {
        { "Continue.png", "ContinueHover.png", 0 },
        { "Pause.png", "PauseHover.png", 1 },
        { "Stop.png", "StopHover.png", 2 },
    };
    // The second name is the hover picture here too, although it ends in "Click".
    const SPlate pagePlates[] = {
        { "Export.png", "ExportClick.png", exportGlyph },
        { "Merge.png", "MergeClick.png", mergeGlyph },
    };
    // The first pass writes the pictures at rest, the second their hover versions, each at the
    // same size as its partner.
    for (bool hover : { false, true }) {
        ok &= save(root, scanUi + (hover ? QStringLiteral("BackhomeHover.png") : QStringLiteral("backHome.png")),
            QSize(143, 122), [hover](QPainter& p, const QRectF& r) { backHome(p, r, hover); });
        for (const SRound& b : roundButtons) {
            ok &= save(root, scanUi + QLatin1String(hover ? b.hover : b.normal), QSize(35, 35),
                [&](QPainter& p, const QRectF& r) { roundButton(p, r, hover, b.iGlyph); });
        }
        for (const SPlate& plate : pagePlates) {
            ok &= save(root, scanUi + QLatin1String(hover ? plate.hover : plate.normal), QSize(116, 45),
                [&](QPainter& p, const QRectF& r) { pagePlate(p, r, hover, plate.icon); });
        }
    }
    return ok ? 0 : 1;
}

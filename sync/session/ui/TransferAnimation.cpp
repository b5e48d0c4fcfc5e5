/*
 * Paints the nine transfer pictures and decides which of them the three places show.
 * DrawTransferBitmap paints one picture on the mask colour, MaskedTransferPicture makes that
 * colour transparent, and MakeTransferPictures collects them in enum order, so the numbers
 * CTransferAnimation hands out serve as indexes into that list. CTransferAnimation has no timer of
 * its own: Start arms it, and each call of Step moves it one frame on.
 */
#include "sync/session/ui/TransferAnimation.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>

namespace {

// None of these may equal the mask colour, pure blue, or the parts painted with it would turn
// transparent.
const QColor kFrameGrey(192, 192, 192);
const QColor kDarkGrey(96, 96, 96);
const QColor kScreenGreen(0, 128, 64);
const QColor kArrowRed(224, 32, 32);
const QColor kQuietGrey(150, 150, 150);
const QColor kCable(32, 32, 32);
const QColor kPacket(255, 224, 0);

// Where the two machines stand in every picture.
const QRect kMonitor(3, 8, 32, 26);
// Both screens lie inside their cases, so the case has to be drawn first or it would cover the
// screen.
const QRect kPcScreen(6, 11, 26, 18);
const QRect kPda(42, 10, 15, 28);
const QRect kPdaScreen(44, 13, 11, 13);

void DrawPc(QPainter& p, bool sync) {
    p.setPen(Qt::black);
    p.setBrush(kFrameGrey);
    p.drawRect(kMonitor);
    p.setBrush(sync ? kScreenGreen : kDarkGrey);
    p.drawRect(kPcScreen);
    p.setBrush(kFrameGrey);
    p.drawRect(15, 34, 8, 3); // neck
    p.drawRect(8, 37, 22, 4); // foot
    if (sync) {
        QFont font;
        // Set in pixels rather than points, so the size of the word does not depend on the
        // display's resolution.
        font.setPixelSize(8);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(kPcScreen, Qt::AlignCenter, QStringLiteral("Sync!"));
    }
}

void DrawPda(QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(kFrameGrey);
    p.drawRect(kPda);
    p.setBrush(kScreenGreen.lighter(160));
    p.drawRect(kPdaScreen);
    p.setBrush(kDarkGrey);
    p.drawRect(45, 30, 3, 3); // buttons
    p.drawRect(51, 30, 3, 3);
}

// A horizontal arrow along the foot of the picture.
void DrawArrow(QPainter& p, bool toRight, const QColor& colour) {
    // The head spans y 44 to 58, which keeps it below the PC's foot and the handheld and inside
    // the 60-pixel picture.
    const int y = 51;
    const int from = toRight ? 8 : 52;
    const int to = toRight ? 52 : 8;
    const int dir = toRight ? 1 : -1;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The shaft runs one pixel into the head, so no gap shows. To the right it covers x 8 to 44
    // and the head starts at 43; to the left it covers 16 to 52 and the head starts at 17.
    p.drawRect(QRect(QPoint(std::min(from, to - 8 * dir), y - 2),
                     QPoint(std::max(from, to - 8 * dir), y + 2)));
    const QPolygon head({QPoint(to, y), QPoint(to - 9 * dir, y - 7), QPoint(to - 9 * dir, y + 7)});
    p.drawPolygon(head);
}

// The cable from the PC's foot down, across and up into the handheld.
const std::vector<QPoint> kCablePath = {{19, 41}, {19, 50}, {49, 50}, {49, 38}};

void DrawCable(QPainter& p) {
    QPen pen(kCable);
    pen.setWidth(2);
    p.setPen(pen);
    for (size_t i = 1; i < kCablePath.size(); ++i)
        p.drawLine(kCablePath[i - 1], kCablePath[i]);
}

// The packet's place along the cable in frame 0..3.
void DrawPacket(QPainter& p, int frame) {
    // These points lie on the lines of kCablePath, two on the uprights and two on the level
    // stretch; if the path moves, they must move with it.
    static const QPoint kAt[4] = {{19, 46}, {28, 50}, {40, 50}, {49, 44}};
    p.setPen(Qt::black);
    p.setBrush(kPacket);
    const QPoint c = kAt[frame % 4];
    p.drawRect(c.x() - 3, c.y() - 3, 6, 6);
}

} // namespace

// The lowest byte is red and the third is blue, so 0xFFFF0000 gives red 0, green 0, blue 255.
QColor ColorFromColorref(quint32 colorref) {
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

QImage DrawTransferBitmap(TransferPicture picture) {
    QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
    image.fill(ColorFromColorref(kPictureMaskColorref));
    QPainter p(&image);
    // Hard edges: a blended edge pixel would be neither the mask colour nor the
    // picture's and show as a blue fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);

    const int index = static_cast<int>(picture);
    // The range test relies on Joined and the four moving pictures standing next to each other in
    // the enum, as 2 to 6.
    const bool joined = index >= static_cast<int>(TransferPicture::Joined) &&
                        index <= static_cast<int>(TransferPicture::Moving4);
    DrawPc(p, picture == TransferPicture::Joined);
    DrawPda(p);
    switch (picture) {
    case TransferPicture::PcToPda:
        DrawArrow(p, true, kArrowRed);
        break;
    case TransferPicture::PcToPdaQuiet:
        DrawArrow(p, true, kQuietGrey);
        break;
    case TransferPicture::PdaToPc:
        DrawArrow(p, false, kArrowRed);
        break;
    case TransferPicture::PdaToPcQuiet:
        DrawArrow(p, false, kQuietGrey);
        break;
    default:
        break;
    }
    // The packet is painted after the cable so that it lies on top. Moving3 is 5, which less
    // Moving1 (3) gives frame 2, the point (40, 50).
    if (joined) {
        DrawCable(p);
        if (picture != TransferPicture::Joined)
            DrawPacket(p, index - static_cast<int>(TransferPicture::Moving1));
    }
    // The painter must let go of the image before it is handed back.
    p.end();
    return image;
}

QImage MaskedTransferPicture(TransferPicture picture) {
    // The drawn bitmap has no alpha channel to clear. After conversion its pixels are fully
    // opaque, as is the value of rgb(), so whole pixels can be compared.
    QImage image = DrawTransferBitmap(picture).convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = ColorFromColorref(kPictureMaskColorref).rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == mask)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

std::vector<QImage> MakeTransferPictures() {
    std::vector<QImage> pictures;
    pictures.reserve(kPictureCount);
    for (int i = 0; i < kPictureCount; ++i)
        pictures.push_back(MaskedTransferPicture(static_cast<TransferPicture>(i)));
    return pictures;
}

// The picture numbers stay as they are until the first Step, which counts 100 up to 101, wraps to
// 0 and shows Moving1.
void CTransferAnimation::Start() {
    m_state = State::Running;
    // Out of range on purpose, so the first tick wraps round to frame 0.
    m_nFrame = 100;
}

// The side places get the same red arrows at each tick, while the middle one goes through 3, 4, 5,
// 6 and back to 3.
bool CTransferAnimation::Step() {
    if (m_state != State::Running)
        return false;
    ++m_nFrame;
    if (m_nFrame >= kFrameCount)
        m_nFrame = 0;
    m_nLeft = static_cast<int>(TransferPicture::PcToPda);
    m_nRight = static_cast<int>(TransferPicture::PdaToPc);
    m_nMiddle = m_nFrame + static_cast<int>(TransferPicture::Moving1);
    return true;
}

// Draws the start menu's pictures, icons and hover sound at build time: the
// background (440 x 440, 256 colours), the three buttons' normal, hover and
// pressed pictures (165 x 45 each, 256 colours), the 32 x 32 icons and a short
// sound, named as the program loads them.
//
// Usage: setup_art <picture folder> <sound file>

#include "platform/voxcodec/WaveFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {

// Reduces the picture to a colour table of at most 256 entries; the dithering hides the steps this
// would leave in the gradient. False means the file could not be saved.
bool saveIndexed(const QImage& image, const QString& path) {
    return image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither).save(path, "BMP");
}

QImage background() {
    QImage image(440, 440, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 440);
    sky.setColorAt(0, QColor(18, 44, 92));
    sky.setColorAt(1, QColor(20, 120, 140));
    p.fillRect(image.rect(), sky);
    // The handheld in its cradle, on the left.
    p.setPen(QPen(QColor(230, 236, 240), 3));
    p.setBrush(QColor(52, 58, 70));
    p.drawRoundedRect(QRectF(40, 110, 150, 240), 18, 18);
    p.setBrush(QColor(160, 196, 150));
    p.drawRect(QRectF(58, 135, 114, 130));
    p.setBrush(QColor(90, 96, 110));
    // The keys start at x = 60, 88, 116 and 144, and the last ends at 164, within the body that
    // spans 40 to 190.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QRectF(60 + i * 28, 290, 20, 20));
    p.setBrush(QColor(36, 40, 48));
    p.drawRoundedRect(QRectF(30, 345, 170, 30), 8, 8);
    p.setPen(QColor(255, 255, 255));
    QFont title = p.font();
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(20, 18, 400, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Kavri Desktop 2.0"));
    return image;
}

enum class Look { Normal, Hover, Pressed };

// Drawn over the part of the background it covers, so its corners blend in.
QImage button(const QImage& backdrop, int y, const QString& label, Look look) {
    // The copy is a separate image, so drawing on it leaves the backdrop clean for the next
    // button. It covers x = 266 to 431, which leaves 9 pixels to the right edge; a button placed
    // elsewhere in the menu would show a patch that does not match.
    QImage image = backdrop.copy(440 - 174, y, 165, 45);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = look == Look::Normal  ? QColor(28, 62, 120)
                        : look == Look::Hover ? QColor(232, 140, 36)
                                              : QColor(176, 96, 20);
    const QPointF shift = look == Look::Pressed ? QPointF(1, 1) : QPointF(0, 0);
    p.setPen(QPen(look == Look::Normal ? QColor(150, 180, 220) : QColor(255, 230, 180), 2));
    p.setBrush(face);
    // Pressed, the face spans 4 to 163 across and 4 to 43 down. The 2-pixel pen adds one pixel
    // outside that, so the outline still fits in 165 x 45.
    p.drawRoundedRect(QRectF(3, 3, 159, 39).translated(shift), 12, 12);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 165, 45).translated(shift), Qt::AlignCenter, label);
    return image;
}

// Paints one icon on a transparent ground; its soft edges need the alpha channel, which is why
// icons are saved as PNG. An id without its own case gets the chip, so a new icon needs a case as
// well as an entry in main's list.
QImage icon(int id) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 40), 1.5));
    switch (id) {
    case 128: // the handheld
        p.setBrush(QColor(60, 66, 80));
        p.drawRoundedRect(QRectF(7, 2, 18, 28), 4, 4);
        p.setBrush(QColor(160, 196, 150));
        p.drawRect(QRectF(10, 6, 12, 13));
        break;
    case 148: // install the suite: a box and an arrow into it
        p.setBrush(QColor(214, 170, 90));
        p.drawRect(QRectF(5, 16, 22, 13));
        p.setBrush(QColor(40, 150, 60));
        // The tip at y = 17 lies just below the box's top edge at 16, so the arrow reaches into
        // the box. drawPolygon closes the outline itself.
        p.drawPolygon(QPolygonF({QPointF(16, 17), QPointF(9, 9), QPointF(13, 9), QPointF(13, 2),
                                 QPointF(19, 2), QPointF(19, 9), QPointF(23, 9)}));
        break;
    case 147: // the reader: a page
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 18, 26));
        p.setPen(QPen(QColor(200, 30, 30), 2));
        for (int y = 9; y < 27; y += 5)
            p.drawLine(QPointF(10, y), QPointF(22, y));
        break;
    case 151: // the companion: two linked rings
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(30, 90, 200), 3));
        // The rings span x = 3 to 18 and 14 to 29, so they overlap by 4 pixels and look linked.
        p.drawEllipse(QRectF(3, 9, 15, 15));
        p.drawEllipse(QRectF(14, 9, 15, 15));
        break;
    case 150: // leave: an arrow out of a door
        p.setBrush(QColor(120, 80, 40));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(QColor(200, 40, 40));
        // The shaft starts at x = 12, inside the door that ends at 18, and must be drawn after it
        // to stay visible.
        p.drawPolygon(QPolygonF({QPointF(30, 16), QPointF(22, 9), QPointF(22, 13), QPointF(12, 13),
                                 QPointF(12, 19), QPointF(22, 19), QPointF(22, 23)}));
        break;
    case 152: // a database
        p.setBrush(QColor(90, 140, 210));
        p.drawRect(QRectF(6, 8, 20, 18));
        // Each ellipse is centred on an edge of the body, y = 8 and y = 26. Drawn after the
        // rectangle, they cover its straight edges and make it a cylinder.
        p.drawEllipse(QRectF(6, 4, 20, 8));
        p.drawEllipse(QRectF(6, 22, 20, 8));
        break;
    default: // 153, the handheld's system: a chip
        p.setBrush(QColor(50, 50, 60));
        p.drawRect(QRectF(8, 8, 16, 16));
        // The pins stand at x = 11, 14.5, 18 and 21.5, within the chip's 8 to 24, and touch its
        // top and bottom edges.
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(11 + i * 3.5, 3), QPointF(11 + i * 3.5, 8));
            p.drawLine(QPointF(11 + i * 3.5, 24), QPointF(11 + i * 3.5, 29));
        }
        break;
    }
    return image;
}

// A short rising blip with soft edges, so it never clicks.
platform::voxcodec::PcmWave hoverSound() {
    platform::voxcodec::PcmWave wave;
    wave.sampleRate = 22050;
    wave.channels = 1;
    // 22050 * 80 / 1000 gives 1764 frames, or 80 milliseconds.
    const int frames = wave.sampleRate * 80 / 1000;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / frames;
        const double frequency = 880 + 440 * t;
        // The phase is summed frame by frame because the frequency changes, from 880 towards 1320
        // Hz. Taking the sine of frequency times elapsed time instead would make the pitch climb
        // twice as far.
        phase += 2 * M_PI * frequency / wave.sampleRate;
        // The volume rises over the first tenth of the sound, 8 milliseconds, and falls over the
        // last. At t = 0.05 it is half. The peak of 9000 stays well within 16 bits.
        const double envelope = std::min(1.0, std::min(t, 1 - t) * 10);
        wave.samples.push_back(static_cast<qint16>(std::lround(std::sin(phase) * envelope * 9000)));
    }
    return wave;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text needs Qt's fonts, which are available only once a QGuiApplication exists.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: setup_art <picture folder> <sound file>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Only the picture folder is made here, not the folder of the sound file.
    if (!QDir().mkpath(out.path()))
        return 1;
    struct ButtonArt {
        const char* label;
        int normal, hover, pressed;
        int y;
    };
    // The three numbers are the file numbers of the normal, hover and pressed pictures, in that
    // order, and the last is the button's top edge in the background. The first row gives
    // bitmap143.bmp, bitmap132.bmp and bitmap133.bmp, cut at y = 60.
    const ButtonArt buttons[] = {{"Options", 143, 132, 133, 60},
                                 {"Readme", 144, 131, 134, 198},
                                 {"Exit", 145, 141, 135, 336}};
    const QImage backdrop = background();
    bool ok = saveIndexed(backdrop, out.filePath(QStringLiteral("bitmap140.bmp")));
    for (const ButtonArt& art : buttons) {
        const QString label = QString::fromLatin1(art.label);
        // &= evaluates its right side even after a failure, so one picture that cannot be saved
        // does not stop the others; the exit code still becomes 1.
        ok &= saveIndexed(button(backdrop, art.y, label, Look::Normal),
                          out.filePath(QStringLiteral("bitmap%1.bmp").arg(art.normal)));
        ok &= saveIndexed(button(backdrop, art.y, label, Look::Hover),
                          out.filePath(QStringLiteral("bitmap%1.bmp").arg(art.hover)));
        ok &= saveIndexed(button(backdrop, art.y, label, Look::Pressed),
                          out.filePath(QStringLiteral("bitmap%1.bmp").arg(art.pressed)));
    }
    for (int id : {128, 147, 148, 150, 151, 152, 153})
        ok &= icon(id).save(out.filePath(QStringLiteral("icon%1.png").arg(id)), "PNG");
    QString error;
    ok &= platform::voxcodec::writeWaveFile(QString::fromLocal8Bit(argv[2]), hoverSound(), &error);
    if (!ok) {
        // Only the sound writer receives the error text, so a picture that failed is not named
        // here.
        std::fprintf(stderr, "setup_art: cannot write the pictures or the sound %s\n",
                     qPrintable(error));
        return 1;
    }
    return 0;
}

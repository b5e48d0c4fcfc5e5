#pragma once
// The session dialog's three pictures and the little animation in the middle
// one. The pictures are drawn here in code, each on a pure blue background that
// the mask makes transparent, as the dialog's bitmaps always were; the rules of
// which picture shows when live in CTransferAnimation, apart from any window.

#include <QColor>
#include <QImage>
#include <QtGlobal>
#include <vector>

// The mask colour as the dialog has always given it: a COLORREF (0x00BBGGRR
// in the low three bytes), which makes this one pure blue.
inline constexpr quint32 kPictureMaskColorref = 0xFFFF0000;
// Each picture is square, this many pixels a side.
inline constexpr int kPictureSize = 60;

// The pictures in image-list order.
enum class TransferPicture : int {
    PcToPda = 0,      // PC and handheld, an arrow from the PC to the handheld
    PcToPdaQuiet = 1, // the same arrow, greyed
    Joined = 2,       // joined by a cable, "Sync!" on the PC's screen
    Moving1 = 3,      // the animation: a packet travelling along the cable
    Moving2 = 4,
    Moving3 = 5,
    Moving4 = 6,
    PdaToPc = 7,      // an arrow from the handheld to the PC
    PdaToPcQuiet = 8, // the same arrow, greyed
};
inline constexpr int kPictureCount = 9;

// The colour a COLORREF names (its top byte is ignored, as GDI did).
QColor ColorFromColorref(quint32 colorref);

// One picture as a bitmap: opaque, on the mask colour.
QImage DrawTransferBitmap(TransferPicture picture);
// The bitmap with the mask colour made transparent.
QImage MaskedTransferPicture(TransferPicture picture);
// Every picture, masked, in image-list order.
std::vector<QImage> MakeTransferPictures();

// Which picture each of the three places shows.
class CTransferAnimation {
public:
    enum class State { Idle = 0, Running = 1, Stopped = 2 };
    static constexpr int kFrameCount = 4;

    State GetState() const { return m_state; }
    int Frame() const { return m_nFrame; }
    int LeftIndex() const { return m_nLeft; }
    int MiddleIndex() const { return m_nMiddle; }
    int RightIndex() const { return m_nRight; }

    // Running: the first Step() after this shows the first moving picture.
    void Start();
    // One tick; false (nothing changes) unless running.
    bool Step();
    // The pictures keep what they show.
    void Stop() { m_state = State::Stopped; }
    void SetIdle() { m_state = State::Idle; }

private:
    State m_state = State::Idle;
    int m_nFrame = 0;
    int m_nLeft = static_cast<int>(TransferPicture::PcToPda);
    int m_nMiddle = static_cast<int>(TransferPicture::Joined);
    int m_nRight = static_cast<int>(TransferPicture::PdaToPc);
};

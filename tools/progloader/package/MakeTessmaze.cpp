// Makes the handheld application that Progloader carries, "Tessmaze.app", at
// build time: a package of 43,248 bytes in the layout the handheld's install
// takes (header length, signature, info value, name block, the rest of the
// header, the 408-byte block, then the image with its own 28-byte header).
// The image is a stand-in: it only has to be installable, not to run.
//
// Usage: make_tessmaze <output file>

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <cstdio>

namespace {

constexpr int kPackageSize = 43248;
constexpr qint32 kHeaderLength = 60;
constexpr int kBlockSize = 408;
constexpr int kImageHeaderSize = 28;

void putLe32(QByteArray& bytes, int at, quint32 value) {
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tessmaze <output file>\n");
        return 2;
    }
    QByteArray bytes(kPackageSize, '\0');
    putLe32(bytes, 0, kHeaderLength);
    const QByteArray signature("Qentu Kavri App Inf V1.0   ");
    bytes.replace(4, signature.size(), signature); // and its zero byte after it
    putLe32(bytes, 32, 0x00010100);                // info: the application's version and flags
    const QByteArray name("Tessmaze");
    bytes.replace(36, name.size(), name);
    // The rest of the header and the block: a small, recognisable pattern.
    for (int i = 56; i < kHeaderLength + 4 + kBlockSize; ++i)
        bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    const int image = kHeaderLength + 4 + kBlockSize;
    const int imageSize = kPackageSize - image;
    // The image's own header: its marker, entry point, code start, code end and data size.
    bytes.replace(image, 4, "KAPP");
    putLe32(bytes, image + 4, 0x00000100);
    putLe32(bytes, image + 8, 0x00000040);
    putLe32(bytes, image + 20, 0x00000040 + quint32(imageSize) * 3 / 4);
    putLe32(bytes, image + 24, quint32(imageSize) / 4);
    for (int i = image + kImageHeaderSize; i < kPackageSize; ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);

    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_tessmaze: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// Build step: writes the user manual, manual.pdf, from its Markdown source.
//
//   kavri_mkmanual <manual.md> <manual.pdf>

#include "data/ManualDocument.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Fonts and layout need a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavri_mkmanual <manual.md> <manual.pdf>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "kavri_mkmanual: %s: %s\n", argv[1], qPrintable(source.errorString()));
        return 1;
    }
    QString error;
    const int pages = kavri::manual::writePdf(QString::fromUtf8(source.readAll()),
                                              QString::fromLocal8Bit(argv[2]), &error);
    if (pages == 0) {
        std::fprintf(stderr, "kavri_mkmanual: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("kavri_mkmanual: %s, %d pages\n", argv[2], pages);
    return 0;
}

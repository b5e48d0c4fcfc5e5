// Opens the sketch dialog on a picture file, as the Sketch program does for a
// record: inkpane-demo [picture file]. Without a file it draws a new sketch
// in the current folder; --note opens the note dialog instead.

#include "libraries/inkpane/Inkpane.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);

    if (args.value(0) == QLatin1String("--note")) {
        int note = 1;
        QString text = args.value(1);
        const int result = ShowNoteDlg(&note, &text);
        out << "result " << result << ", note " << note << ": " << text << Qt::endl;
        return 0;
    }

    int fileExists = 0;
    QString fileName;
    if (!args.isEmpty()) {
        const QFileInfo file(args.first());
        QDir::setCurrent(file.absolutePath());
        fileName = file.fileName();
        fileExists = 1;
    }
    int note = 0;
    QString noteText;
    QString title;
    const int result = ShowSketchDlg(0, &note, &noteText, &fileExists, 1, &fileName, &title);
    out << "result " << result << ", file " << (fileExists ? fileName : QStringLiteral("(none)"))
        << ", title \"" << title << "\"" << Qt::endl;
    return 0;
}

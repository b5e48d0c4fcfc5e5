#include "viewers/common/ui/ViewerIcons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>

namespace viewer {

namespace {

// Without a desktop session Qt knows no theme; the suite's packages bring
// Adwaita, whose pictures fit the toolbar's flat look.
void chooseTheme() {
    static const bool chosen = [] {
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(chosen);
}

// A round mark with the name's first letter, coloured by the name.
QIcon drawnIcon(const QString& name) {
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromHsv(static_cast<int>(qHash(name) % 360), 140, 170);
    painter.setBrush(colour);
    painter.setPen(colour.darker(130));
    painter.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, name.left(1).toUpper());
    return QIcon(picture);
}

// A symbolic name ("checkbox-symbolic") whose pictures the theme keeps as
// "<name>.symbolic.png", which Qt's theme lookup does not read: the pictures
// of every size and context folder of the theme.
QIcon symbolicPictures(const QString& name) {
    QIcon icon;
    if (!name.endsWith(QLatin1String("-symbolic")))
        return icon;
    const QString file = name + QStringLiteral(".symbolic.png");
    for (const QString& base : QIcon::themeSearchPaths()) {
        const QDir theme(base + QLatin1Char('/') + QIcon::themeName());
        for (const QString& size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir sized(theme.filePath(size));
            for (const QString& context : sized.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString path = sized.filePath(context + QLatin1Char('/') + file);
                if (QFile::exists(path))
                    icon.addFile(path);
            }
        }
    }
    return icon;
}

} // namespace

QIcon namedIcon(const QString& name) {
    chooseTheme();
    QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull())
        themed = symbolicPictures(name);
    return themed.isNull() ? drawnIcon(name) : themed;
}

QIcon commandIcon(Command command) {
    switch (command) {
    case Command::New:
        return namedIcon(QStringLiteral("document-new"));
    case Command::Edit:
        return namedIcon(QStringLiteral("document-properties"));
    case Command::Delete:
        return namedIcon(QStringLiteral("edit-delete"));
    case Command::ArchiveRecord:
        return namedIcon(QStringLiteral("document-save-as"));
    case Command::Cut:
        return namedIcon(QStringLiteral("edit-cut"));
    case Command::Copy:
        return namedIcon(QStringLiteral("edit-copy"));
    case Command::Paste:
        return namedIcon(QStringLiteral("edit-paste"));
    case Command::Search:
        return namedIcon(QStringLiteral("edit-find"));
    case Command::Print:
        return namedIcon(QStringLiteral("document-print"));
    case Command::PrintPreview:
        return namedIcon(QStringLiteral("document-print-preview"));
    case Command::About:
        return namedIcon(QStringLiteral("help-about"));
    case Command::HelpTopics:
        return namedIcon(QStringLiteral("help-contents"));
    default:
        return QIcon();
    }
}

} // namespace viewer

/*
 * Creates the bar's controls once, as children of the bar window, and afterwards only moves,
 * shows, hides and relabels them. A full layout measures the window and the user name, lets
 * ButtonLayout work out the positions and keeps the result in m_last. A cycle builds on that kept
 * result, so a full layout has to come before the first one. Both end by filling the program
 * buttons from m_last, each with a picture or a drawn badge. Clicks leave as signals, and the
 * owner decides what they do.
 */
#include "dock/dockstrip/ui/BarButtons.h"

#include "dock/dockstrip/ui/AppBarWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace dockstrip {
namespace {

constexpr int kButtonTop = 2;
constexpr int kIconSize = 32;
constexpr int kLabelTop = 10;
constexpr int kLabelHeight = 20;

} // namespace

// The bar owns the controls as their Qt parent, so the pointers kept here are never deleted by
// hand. Close is shown at once; the other buttons stay hidden until a layout gives them a place.
BarButtons::BarButtons(QWidget& bar, QStringList iconFolders)
    : QObject(&bar), m_bar(bar), m_iconFolders(std::move(iconFolders)) {
    const ButtonMetrics& metrics = m_layout.metrics();
    m_menu = new QLabel(&bar);
    m_menu->setGeometry(6, kButtonTop, kIconSize, kIconSize);
    m_menu->setPixmap(bar.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(kIconSize));
    m_user = new QLabel(&bar);
    m_user->setGeometry(metrics.labelLeft, kLabelTop, 20, kLabelHeight);

    for (int i = 0; i < kProgramButtons; ++i) {
        m_programs[i] = makeButton(QString());
        m_programs[i]->resize(metrics.programWidth, metrics.closeHeight);
        // Reports the button's index, not a row: which program it stands for changes with each
        // cycle, and only the owner knows the first row.
        connect(m_programs[i], &QToolButton::clicked, this, [this, i] { emit programClicked(i); });
    }
    m_cycleLeft = makeButton(QStringLiteral("Cycle Applications Left"));
    m_cycleLeft->setIcon(bar.style()->standardIcon(QStyle::SP_ArrowLeft));
    m_cycleLeft->resize(metrics.cycleWidth, metrics.closeHeight);
    connect(m_cycleLeft, &QToolButton::clicked, this, &BarButtons::cycleLeftClicked);
    m_cycleRight = makeButton(QStringLiteral("Cycle Applications Right"));
    m_cycleRight->setIcon(bar.style()->standardIcon(QStyle::SP_ArrowRight));
    m_cycleRight->resize(metrics.cycleWidth, metrics.closeHeight);
    connect(m_cycleRight, &QToolButton::clicked, this, &BarButtons::cycleRightClicked);
    m_about = makeButton(QStringLiteral("About Dockstrip"));
    m_about->setIcon(bar.style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_about->resize(metrics.aboutWidth, metrics.closeHeight);
    connect(m_about, &QToolButton::clicked, this, &BarButtons::aboutClicked);
    m_close = makeButton(QString());
    m_close->setText(QStringLiteral("Close"));
    m_close->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_close->resize(metrics.closeWidth, metrics.closeHeight);
    m_close->show();
    connect(m_close, &QToolButton::clicked, this, &BarButtons::closeClicked);
}

// The explicit hide matters: a child hidden this way does not appear when the bar itself is shown,
// so no button turns up at x 0 before it is placed.
QToolButton* BarButtons::makeButton(const QString& tip) {
    auto* button = new QToolButton(&m_bar);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolTip(tip);
    button->move(button->x(), kButtonTop);
    button->hide();
    return button;
}

// An absolute path is tried alone; any other name is tried in each icon folder in order, and the
// first readable picture wins.
QIcon BarButtons::programIcon(const QString& iconName) const {
    if (iconName.isEmpty())
        return QIcon();
    QStringList candidates;
    if (QDir::isAbsolutePath(iconName))
        candidates << iconName;
    else
        for (const QString& folder : m_iconFolders)
            candidates << QDir(folder).filePath(iconName);
    for (const QString& path : candidates) {
        // Only a file that holds a picture: a program's own binary holds none.
        if (QFileInfo(path).isFile() && QImageReader(path).canRead())
            return QIcon(path);
    }
    // Only the last suffix is cut off: "calc.v2.ico" asks the theme for "calc.v2".
    return QIcon::fromTheme(QFileInfo(iconName).completeBaseName());
}

// Only the first two words count, so "Address Book Pro" gives AB. A single letter stands alone,
// and a caption that is empty or all blanks gives a question mark.
QString BarButtons::badgeLetters(const QString& caption) {
    const QStringList words = caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() > 1)
        return words[0].left(1).toUpper() + words[1].left(1).toUpper();
    return words[0].left(1).toUpper() + words[0].mid(1, 1).toLower();
}

QIcon BarButtons::badge(const QString& caption) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One colour per caption, the same at every start.
    const QColor colour =
        QColor::fromHsv(static_cast<int>(qChecksum(caption.toUtf8()) % 360), 150, 170);
    painter.setBrush(colour);
    painter.setPen(colour.darker(130));
    // The half pixels keep the outline sharp: the rectangle runs from 1.5 to 30.5, so a pen one
    // pixel wide covers whole pixels.
    painter.drawRoundedRect(QRectF(1.5, 1.5, kIconSize - 3, kIconSize - 3), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, badgeLetters(caption));
    return QIcon(pixmap);
}

ButtonLayout::Input BarButtons::input(Edge edge, int programCount, int firstRow) const {
    ButtonLayout::Input in;
    in.edge = edge;
    const QScreen* screen = m_bar.screen();
    in.screenWidth = screen ? screen->geometry().width() : 1024;
    in.window = outerGeometry(m_bar);
    // The width of the frame's left side: a frame starting at 100 around contents starting at 104
    // gives 4, and a window without a frame gives 0.
    in.clientOffset = m_bar.geometry().left() - in.window.left();
    in.programCount = programCount;
    in.firstRow = firstRow;
    return in;
}

ButtonLayout::Result BarButtons::layout(Edge edge, const std::vector<ProgramEntry>& programs,
                                        const QString& userName, int firstRow) {
    ButtonLayout::Input in = input(edge, static_cast<int>(programs.size()), firstRow);
    in.userName = userName;
    // The label gets four fifths of the measured width: the bar measured the
    // name in its own font, wider than the label's by that much, so the
    // label's width is scaled up here to match.
    const QFontMetrics fm(m_user->font());
    // Multiplies before dividing, in whole numbers: 80 pixels count as 100, and 50 as 62.
    m_last = m_layout.layout(
        in, [&fm](const QString& text) { return fm.horizontalAdvance(text) * 5 / 4; });

    m_user->setText(m_last.labelText);
    m_user->resize(m_last.labelWidth, kLabelHeight);
    placePrograms(programs);
    const auto place = [](QToolButton* button, const std::optional<int>& x) {
        button->setVisible(x.has_value());
        if (x)
            button->move(*x, kButtonTop);
    };
    place(m_cycleLeft, m_last.cycleLeftX);
    place(m_cycleRight, m_last.cycleRightX);
    place(m_about, m_last.aboutX);
    place(m_close, m_last.closeX);
    return m_last;
}

ButtonLayout::Result BarButtons::shift(Edge edge, const std::vector<ProgramEntry>& programs,
                                       int firstRow) {
    // The previous result goes in and is replaced by the new one. Only the program buttons are
    // placed again; the label, the cycle buttons, About and Close stay where the last full layout
    // put them.
    m_last = m_layout.shift(input(edge, static_cast<int>(programs.size()), firstRow), m_last);
    placePrograms(programs);
    return m_last;
}

void BarButtons::placePrograms(const std::vector<ProgramEntry>& programs) {
    for (int i = 0; i < kProgramButtons; ++i) {
        QToolButton* button = m_programs[i];
        if (i >= static_cast<int>(m_last.programs.size())) {
            button->hide();
            continue;
        }
        const ButtonLayout::Place& place = m_last.programs[i];
        // The row counts from 0 in the list the layout was made for. Passing a shorter list than
        // the one counted there can make at() throw.
        const ProgramEntry& program = programs.at(place.row);
        const QIcon picture = programIcon(program.icon);
        // Without a picture a badge with the caption's first letters tells
        // the buttons apart: a whole caption does not fit a 32-pixel button.
        button->setIcon(picture.isNull() ? badge(program.caption) : picture);
        button->setText(program.caption);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setToolTip(program.caption);
        button->move(place.x, kButtonTop);
        button->show();
    }
}

} // namespace dockstrip

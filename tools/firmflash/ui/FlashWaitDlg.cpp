/*
 * Builds a bold warning in a window fixed to the size of its text; having no button, it is closed
 * by its opener or Escape.
 */
#include "tools/firmflash/ui/FlashWaitDlg.h"

#include <QLabel>
#include <QVBoxLayout>

CFlashWaitDlg::CFlashWaitDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kavri OS Update"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Don't reset the PDA from now on!"), this);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    layout->addWidget(text);
    setFixedSize(sizeHint());
}

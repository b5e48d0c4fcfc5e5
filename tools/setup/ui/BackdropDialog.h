#pragma once
// A dialog with a picture for its background, tiled, stretched or centred;
// its labels and buttons show the picture through. A right click (or the
// keyboard's menu key) offers the menu's three choices.

#include "tools/setup/BackdropLayout.h"
#include "tools/setup/DibBitmap.h"

#include <QDialog>

namespace setup {

class BackdropDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackdropDialog(QWidget* parent = nullptr);

    // Keeps the mode whatever happens to the picture; false when it cannot be
    // read, and the dialog keeps its plain background.
    bool SetBitmap(const QString& resource, int mode);
    const DibBitmap& background() const { return m_background; }

signals:
    void installChosen();
    void readmeChosen();
    void exitChosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DibBitmap m_background;
    BackdropMode m_mode = BackdropMode::Tile;
};

} // namespace setup

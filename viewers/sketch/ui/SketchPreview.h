#pragma once
// The picture pane's content: the selected sketch's picture file, shown at
// its own size (153 by 122) below the pane's caption; nothing for a record
// without a picture, and a line saying why for one whose file is missing,
// unreadable or no picture.

#include "libraries/inkpane/PictureImage.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace sketch {

class SketchPreview : public QWidget {
    Q_OBJECT
public:
    explicit SketchPreview(QWidget* parent = nullptr);

    // Shows what the pane is to show of a record's picture, and repaints.
    void showPicture(const inkpane::PanePicture& shown);
    const QImage& image() const { return m_image; }
    // Why the record's picture is not shown; empty when it is, or when the
    // record has none.
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QString m_text;
};

} // namespace sketch

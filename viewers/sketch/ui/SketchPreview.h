#pragma once
// The picture pane's content: the selected sketch's picture file, shown at
// its own size (153 by 122) below the pane's caption; nothing for a record
// whose picture is missing or unreadable.

#include <QImage>
#include <QWidget>

namespace sketch {

class SketchPreview : public QWidget {
    Q_OBJECT
public:
    explicit SketchPreview(QWidget* parent = nullptr);

    // Reads the picture file `path` (empty: none) and repaints.
    void showFile(const QString& path);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace sketch

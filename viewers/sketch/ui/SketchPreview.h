#pragma once
// The picture pane's content: the selected sketch's picture file, shown at
// its own size (153 by 122) below the pane's caption; nothing for a record
// whose picture is missing, unreadable or too large to be one.

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <optional>

namespace sketch {

class SketchPreview : public QWidget {
    Q_OBJECT
public:
    explicit SketchPreview(QWidget* parent = nullptr);

    // Shows the content of a picture file (nullopt: none) and repaints.
    void showPicture(const std::optional<QByteArray>& bytes);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace sketch

#pragma once
// What Anniversaries adds to the framework's main window: the year band
// (the year on show, chosen or typed), the Filter button and the calendar's
// day, and the edit dialog behind New, Edit and a double click.

#include <QObject>

class CAnniversariesProgram;
class QComboBox;
class QPushButton;

namespace viewer {
class MainFrame;
class RecordDoc;
} // namespace viewer

namespace anniversaries {

class AnniversariesWindow : public QObject {
    Q_OBJECT
public:
    AnniversariesWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc,
                        CAnniversariesProgram& program);

    QComboBox* yearBox() const { return m_years; }
    QPushButton* filterButton() const { return m_filter; }
    // The year box's middle entry: the year last shown.
    int shownYear() const;

    void toggleFilter();
    void chooseYear(int year);

private:
    void fillYears();
    void refresh();

    viewer::MainFrame& m_frame;
    viewer::RecordDoc& m_doc;
    CAnniversariesProgram& m_program;
    QComboBox* m_years;
    QPushButton* m_filter;
    bool m_filling = false;
};

} // namespace anniversaries

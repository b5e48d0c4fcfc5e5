#include "QtPrompter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace platform::ui {

namespace {

QStyle::StandardPixmap pixmapFor(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QStyle::SP_MessageBoxInformation;
    case Icon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case Icon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case Icon::Error:
        return QStyle::SP_MessageBoxCritical;
    case Icon::None:
        break;
    }
    return QStyle::SP_CustomBase;
}

// What a title bar's icon and buttons take beside its caption.
constexpr int kTitleBarButtonsWidth = 120;

} // namespace

// One dialog for every kind of request, so that Escape and the close box behave
// as the request says, also where no button may be taken for them.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    PromptDialog(const PromptRequest& request, QWidget* parent)
        : QDialog(parent), m_request(request), m_answer(dismissedAnswer(request)) {
        // A box without buttons could never be closed.
        if (m_request.buttons.empty()) {
            m_request.buttons.push_back({Button::Ok, QString()});
            m_request.escapeButton = Button::Ok;
        }
        setWindowTitle(request.caption);
        if (!request.id.isEmpty())
            setObjectName(request.id);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        // Wide enough for the title bar to show the whole caption beside the
        // window manager's buttons, in the bold face title bars mostly take.
        // A strut of the layout, not the box's own minimum width: that would
        // replace the layout's (a long line's), and Qt's first size for a box
        // (at most two thirds of the screen's width) would then cut the text.
        QFont bold = font();
        bold.setBold(true);
        layout->addStrut(std::min(
            QFontMetrics(bold).horizontalAdvance(request.caption) + kTitleBarButtonsWidth, 640));

        auto* top = new QHBoxLayout;
        if (request.icon != Icon::None) {
            auto* icon = new QLabel(this);
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            icon->setPixmap(style()->standardIcon(pixmapFor(request.icon)).pixmap(size, size));
            icon->setAlignment(Qt::AlignTop);
            top->addWidget(icon);
        }
        auto* text = new QLabel(request.text, this);
        text->setObjectName(QStringLiteral("promptText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        // A line that fits on the screen is not wrapped: the box grows to it.
        int widest = 0;
        for (const QString& line : request.text.split(QLatin1Char('\n')))
            widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
        text->setMinimumWidth(std::min(widest + 2, 640));
        top->addWidget(text, 1);
        layout->addLayout(top);

        if (request.kind == PromptKind::Choice && request.radioChoices) {
            m_radios = new QButtonGroup(this);
            for (int i = 0; i < request.choices.size(); ++i) {
                auto* radio = new QRadioButton(request.choices.at(i), this);
                m_radios->addButton(radio, i);
                radio->setChecked(i == request.selected);
                layout->addWidget(radio);
            }
        } else if (request.kind == PromptKind::Choice) {
            m_list = new QListWidget(this);
            m_list->addItems(request.choices);
            if (request.selected >= 0 && request.selected < request.choices.size())
                m_list->setCurrentRow(request.selected);
            connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
                if (m_request.defaultButton)
                    finish(*m_request.defaultButton);
            });
            layout->addWidget(m_list);
        } else if (request.kind == PromptKind::TextEntry) {
            m_edit = new QLineEdit(request.initialText, this);
            if (request.maxLength > 0)
                m_edit->setMaxLength(request.maxLength);
            layout->addWidget(m_edit);
        }

        auto* row = new QHBoxLayout;
        row->addStretch();
        for (const PromptButton& entry : m_request.buttons) {
            auto* button = new QPushButton(
                entry.label.isEmpty() ? standardLabel(entry.result) : entry.label, this);
            button->setProperty("promptResult", static_cast<int>(entry.result));
            button->setAutoDefault(false);
            if (request.defaultButton == entry.result) {
                button->setDefault(true);
                button->setFocus();
            }
            const Button result = entry.result;
            connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
            row->addWidget(button);
        }
        row->addStretch();
        layout->addLayout(row);
        // A line to enter is typed into at once, its text selected to be replaced.
        if (m_edit) {
            m_edit->selectAll();
            m_edit->setFocus();
        }
    }

    PromptAnswer answer() const { return m_answer; }

    // Escape and the close box end up here.
    void reject() override {
        if (m_request.escapeButton)
            finish(*m_request.escapeButton);
    }

private:
    void finish(Button result) {
        m_answer.button = result;
        m_answer.choice = m_list ? m_list->currentRow() : m_radios ? m_radios->checkedId() : -1;
        if (m_edit)
            m_answer.text = m_edit->text();
        done(result == m_request.escapeButton ? Rejected : Accepted);
    }

    PromptRequest m_request;
    PromptAnswer m_answer;
    QListWidget* m_list = nullptr;
    QButtonGroup* m_radios = nullptr;
    QLineEdit* m_edit = nullptr;
};

PromptAnswer QtPrompter::ask(const PromptRequest& request) {
    PromptDialog dialog(request, m_parent ? m_parent.data() : QApplication::activeWindow());
    dialog.exec();
    return dialog.answer();
}

Prompter& qtScreenPrompter() {
    static QtPrompter screen;
    return screen;
}

QWidgetList modalWindows() {
    QWidgetList modal;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal())
            modal << window;
    }
    return modal;
}

} // namespace platform::ui

#include "QtPrompter.moc"

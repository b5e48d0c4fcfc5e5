/*
 * Describes the two port questions as PromptRequests and turns the answers into list indices. In
 * each class Request() builds the text, buttons and choices, and DoModal() asks and keeps the
 * index if OK was pressed. What is kept is an index, not a port number; for the retry list, which
 * skips a port, PortForIndex() translates it.
 */
#include "sync/session/ui/PortDialogs.h"

using platform::ui::Button;
using platform::ui::Icon;
using platform::ui::PromptAnswer;
using platform::ui::PromptButton;
using platform::ui::PromptKind;
using platform::ui::PromptRequest;

namespace {

QString PortName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

// A list answer that is not one of the entries is taken as the first entry,
// which is what the list shows selected when the dialog opens.
int ValidIndex(int choice, int count) {
    // With four entries, 3 stays 3, while 4 and -1 become 0. An empty list gives 0 too.
    return choice >= 0 && choice < count ? choice : 0;
}

} // namespace

PromptRequest CRegistryComPortDlg::Request() const {
    PromptRequest request;
    request.id = QString::fromLatin1(kId);
    request.kind = PromptKind::Choice;
    request.caption = kPromptCaption;
    request.text =
        QStringLiteral("Cannot read registry setting!\n\nPlease run Kavri Desktop to "
                       "correct this problem.\n\nSelect a COM port for synchronization:");
    request.icon = Icon::Error;
    request.buttons = {PromptButton{Button::Ok, QString()},
                       PromptButton{Button::Cancel, QStringLiteral("E&xit")}};
    request.defaultButton = Button::Ok;
    request.escapeButton = Button::Cancel;
    // The order fixes the meaning of the answer: index 0 is COM1, so index i is port i + 1.
    for (int port = kFirstListedPort; port <= kLastListedPort; ++port) {
        request.choices << PortName(port);
    }
    request.selected = 0;
    return request;
}

int CRegistryComPortDlg::DoModal(platform::ui::Prompter& prompter) {
    const PromptRequest request = Request();
    const PromptAnswer answer = prompter.ask(request);
    if (answer.button != Button::Ok) {
        // m_nSelectedPort keeps its earlier value here, so the return value has to be tested
        // before it is used.
        return kDialogCancel;
    }
    m_nSelectedPort = ValidIndex(answer.choice, static_cast<int>(request.choices.size()));
    return kDialogOk;
}

QStringList CComPortRetryDlg::Ports() const {
    QStringList ports;
    for (int port = kFirstListedPort; port <= kLastListedPort; ++port) {
        // A failed port of 2 leaves COM1, COM3 and COM4. A port outside the listed range removes
        // nothing.
        if (port != m_nFailedPort) {
            ports << PortName(port);
        }
    }
    return ports;
}

PromptRequest CComPortRetryDlg::Request() const {
    PromptRequest request;
    request.id = QString::fromLatin1(kId);
    request.kind = PromptKind::Choice;
    request.caption = kPromptCaption;
    request.text = m_strMessage + QStringLiteral("\n\nPlease select a COM port");
    request.icon = Icon::Error;
    request.buttons = platform::ui::standardButtons(platform::ui::ButtonSet::OkCancel);
    request.defaultButton = Button::Ok;
    request.escapeButton = Button::Cancel;
    request.choices = Ports();
    request.selected = 0;
    return request;
}

int CComPortRetryDlg::DoModal(platform::ui::Prompter& prompter) {
    // Cleared so a cancelled dialog leaves 0. As 0 is also the first entry's index, only the
    // return value tells the two apart.
    m_nResult = 0;
    const PromptRequest request = Request();
    const PromptAnswer answer = prompter.ask(request);
    if (answer.button != Button::Ok) {
        return kDialogCancel;
    }
    m_nResult = ValidIndex(answer.choice, static_cast<int>(request.choices.size()));
    return kDialogOk;
}

int CComPortRetryDlg::PortForIndex(int index, int failedPort) {
    // Indices below the gap shift by one, the others by two. With port 3 left out, 0, 1 and 2 give
    // 1, 2 and 4; with port 1 left out, 0 gives 2. The failed port must be at least 1 for this to
    // match the list.
    return index + 1 < failedPort ? index + 1 : index + 2;
}

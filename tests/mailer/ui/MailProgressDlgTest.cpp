// The "Email" window a step shows: its status, and Esc as the run's cancel;
// the same window while the run waits for its turn at the mail.

#include "mailer/ui/MailProgressDlg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

MailProgressDlg* ShownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<MailProgressDlg*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(MailProgressDlgTest, EscInTheWindowCancelsTheRunBetweenMessages) {
    DialogProgress progress;
    progress.Begin(MailStep::Receive, 3);
    progress.Advance(MailStep::Receive, 1, 3);
    MailProgressDlg* dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Email"));
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Receive: 1/3"));
    EXPECT_FALSE(progress.Cancelled());

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(progress.Cancelled());
    progress.End(MailStep::Receive);
    EXPECT_EQ(ShownDialog(), nullptr);
}

// The run waits for Pivane's mail: the window says why, Esc ends the wait,
// and the window goes when the wait does.
TEST(MailProgressDlgTest, AWaitSaysWhyAndEscEndsIt) {
    const QString why = QStringLiteral("Pivane is synchronising this user's mail (/data/1); the "
                                       "mail exchange starts when it is done.");
    DialogProgress progress;
    progress.Waiting(why);
    MailProgressDlg* dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Email"));
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), why);
    EXPECT_FALSE(progress.Cancelled());

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(progress.Cancelled());
    progress.Waiting(QString());
    EXPECT_EQ(ShownDialog(), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

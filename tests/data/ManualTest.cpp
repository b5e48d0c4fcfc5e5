// The user manual the build writes: manual.pdf in the data folder is the
// current source laid out (all of its pages), and the source has the
// chapters a user needs, with Pivane's exit statuses as the program has them.

#include "data/ManualDocument.h"
#include "sync/host/SessionOutcome.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

QString dataFolder() {
    const QString folder = qEnvironmentVariable("KAVRI_TEST_DATA");
    return folder.isEmpty() ? QStringLiteral(KAVRI_TEST_DATA_DIR) : folder;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString source() {
    return QString::fromUtf8(readAll(QStringLiteral(KAVRI_MANUAL_SOURCE)));
}

void ensureGuiApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "manual-test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// The statuses in the first column of the table after the bold title.
std::set<int> statusesOf(const QString& text, const QString& program) {
    std::set<int> statuses;
    const qsizetype title = text.indexOf(QStringLiteral("**%1**").arg(program));
    if (title < 0)
        return statuses;
    static const QRegularExpression row(QStringLiteral("^\\| (\\d+) \\|"),
                                        QRegularExpression::MultilineOption);
    const qsizetype end = text.indexOf(QStringLiteral("\n**"), title + 1);
    const QString table = text.mid(title, end < 0 ? -1 : end - title);
    for (auto it = row.globalMatch(table); it.hasNext();)
        statuses.insert(it.next().captured(1).toInt());
    return statuses;
}

TEST(ManualTest, TheBuiltManualIsTheWholeCurrentSourceLaidOut) {
    ensureGuiApp();
    const QString text = source();
    ASSERT_FALSE(text.isEmpty()) << KAVRI_MANUAL_SOURCE;
    const QByteArray built = readAll(dataFolder() + QStringLiteral("/manual.pdf"));
    ASSERT_FALSE(built.isEmpty()) << "no manual.pdf in " << dataFolder().toStdString();
    const int pages = kavri::manual::pdfPageCount(built);
    // The title page and a page at least for each chapter.
    const int chapters = static_cast<int>(text.count(QStringLiteral("\n## ")));
    EXPECT_GE(chapters, 4);
    EXPECT_GT(pages, chapters);
    EXPECT_EQ(pages, kavri::manual::pdfPageCount(kavri::manual::renderPdf(text)))
        << "manual.pdf is not the source as it stands";
}

TEST(ManualTest, TheManualTellsWhatAUserNeedsAndPivanesStatusesAsTheProgramHasThem) {
    const QString text = source();
    for (const char* chapter : {"## The programs", "## Setting up the cradle's serial port",
                                "## The first synchronisation", "## Exit statuses"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(chapter))) << chapter;
    // The cradle on a USB adapter: the port named in the settings and mapped
    // to its device, and the group that may use it.
    for (const char* needed : {"SerialPort=COM5", "[Software\\Kavri\\SerialDevices]",
                               "/dev/ttyUSB0", "dialout", "ComSetting"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(needed))) << needed;
    // Every program of the suite is named.
    for (const char* program :
         {"Dockstrip", "Pivane", "Anniversaries", "Chorebook", "Expense", "Memo", "Sketch",
          "Talknote", "Rosterkeep", "Tracereader", "Mailrune", "Progloader", "Firmflash", "Setup",
          "Patchfetch", "Core"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(program))) << program;

    const std::set<int> pivane{static_cast<int>(SessionStatus::Completed),
                               static_cast<int>(SessionStatus::Unfinished),
                               static_cast<int>(SessionStatus::PortNotOpened),
                               3, // another Pivane
                               static_cast<int>(SessionStatus::NoAnswer),
                               static_cast<int>(SessionStatus::DatabaseNotOpened),
                               static_cast<int>(SessionStatus::DiskFull),
                               static_cast<int>(SessionStatus::LogNotWritten)};
    EXPECT_EQ(statusesOf(text, QStringLiteral("Pivane")), pivane);
}

} // namespace

// Dockstrip, the launch bar: one instance, a splash for two seconds, then the
// bar on the program folder (the first argument, else the settings value
// AppPath, else $XDG_DATA_HOME/kavri, made and seeded on a first start).

#include "dock/dockstrip/ProgramFolder.h"
#include "dock/dockstrip/ui/DockstripDlg.h"
#include "dock/dockstrip/ui/Splash.h"
#include "platform/files/Files.h"
#include "platform/instance/InstanceLock.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Dockstrip", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dockstrip"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_ALL, "");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kavri Desktop's launch bar."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("The program folder (default: the settings value "
                                                "AppPath, else $XDG_DATA_HOME/kavri)."),
                                 QStringLiteral("[folder]"));
    QCommandLineOption noSplash(QStringLiteral("no-splash"),
                                QStringLiteral("Start without the splash."));
    parser.addOption(noSplash);
    // For tests that share one bus: the bar, Pivane and Core under titles of their own.
    QCommandLineOption busSuffix(QStringLiteral("bus-suffix"), QString(), QStringLiteral("text"));
    busSuffix.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(busSuffix);
    parser.process(app);

    // A second bar ends at once and leaves the running one as it is. A lock
    // that cannot be made tells nothing of another bar: the user learns what
    // keeps this one from starting.
    platform::instance::InstanceLock lock(QStringLiteral("Dockstrip"));
    if (!lock.tryAcquire()) {
        if (lock.heldByAnother()) {
            std::fputs("Dockstrip: another Dockstrip is already running.\n", stderr);
            return 0;
        }
        const QString text = QStringLiteral("Dockstrip cannot start: ") + lock.unavailableReason();
        std::fprintf(stderr, "Dockstrip: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"), text,
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
        return 1;
    }

    const QStringList positional = parser.positionalArguments();
    dockstrip::BarSetup setup;
    setup.programFolder = dockstrip::ProgramFolder::choose(positional.value(0));
    // The programs the bar starts inherit the program folder as their current one.
    if (!QDir().mkpath(setup.programFolder) || !QDir::setCurrent(setup.programFolder)) {
        std::fprintf(stderr, "Dockstrip: the program folder %s cannot be used.\n",
                     qPrintable(setup.programFolder));
        return 1;
    }
    const platform::files::ScopedProgramFolder confined(setup.programFolder);

    if (parser.isSet(busSuffix)) {
        const QString suffix = parser.value(busSuffix);
        setup.titles.bar += suffix;
        setup.titles.pivane += suffix;
        setup.titles.agent += suffix;
    }
    dockstrip::DockstripDlg bar(std::move(setup));
    QObject::connect(&bar, &dockstrip::DockstripDlg::ended, &app, &QApplication::exit,
                     Qt::QueuedConnection);
    const auto start = [&bar, &app] {
        if (!bar.OnInitDialog() && !bar.isEnding())
            app.exit(1);
    };
    std::unique_ptr<dockstrip::Splash> splash;
    if (parser.isSet(noSplash)) {
        QTimer::singleShot(0, &bar, start);
    } else {
        splash = std::make_unique<dockstrip::Splash>();
        splash->show();
        QTimer::singleShot(dockstrip::Splash::kShowMs, &bar, [&splash, start] {
            splash.reset();
            start();
        });
    }
    return QApplication::exec();
}

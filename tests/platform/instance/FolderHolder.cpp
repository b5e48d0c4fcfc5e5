// Stands for a program that has a folder in use. Usage:
//   FolderHolder share|alone|session|begin FOLDER PROGRAM [open|aside|mail]
// Prints "held" and keeps the hold (with `session`: holds the folder's session
// lock; with `begin`: enters the folder through the gate and begins a session
// there as Pivane does, giving the others a moment to step aside) until its
// standard input closes; a line "open", "aside" or "mail" on its input changes
// what its hold says it does, and it answers "ok"; a line "renew" renews the
// hold or lock as a program does before it writes, and it answers "ok" or why
// not. When refused, prints the refusal and ends with exit code 3.

#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/instance/UserFolderGate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>

using platform::instance::HoldUse;

namespace {

HoldUse useOf(const std::string& word) {
    if (word == "aside")
        return HoldUse::Aside;
    if (word == "mail")
        return HoldUse::Mail;
    return HoldUse::Open;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    platform::instance::FolderHold hold(args.at(3));
    platform::instance::FolderLock session(platform::instance::kSessionLock, args.at(3));
    platform::instance::UserFolderGate gate(args.at(3));
    if (args.size() > 4)
        hold.setUse(useOf(args.at(4).toStdString()));
    bool held = false;
    QString refusal;
    if (args.at(1) == QStringLiteral("session")) {
        held = session.tryTake(args.at(2));
        refusal = held ? QString() : session.holder() + session.failure();
    } else if (args.at(1) == QStringLiteral("begin")) {
        held = gate.enter(QFileInfo(args.at(2)).path(), args.at(2)) && gate.beginSession(300);
        refusal = gate.refusal();
    } else {
        held = args.at(1) == QStringLiteral("alone") ? hold.takeAlone(args.at(2))
                                                     : hold.share(args.at(2));
        refusal = hold.refusal(QStringLiteral("it"));
    }
    if (!held) {
        std::printf("%s\n", refusal.toUtf8().constData());
        return 3;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        QString answer = QStringLiteral("ok");
        if (line == "renew") {
            if (session.isHeld() && !session.renew())
                answer = session.holder() + session.failure();
            else if (hold.isHeld() && !hold.renew())
                answer = hold.refusal(QStringLiteral("it"));
        } else {
            hold.setUse(useOf(line));
        }
        std::printf("%s\n", answer.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

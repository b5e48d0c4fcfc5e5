// Stands for a program that has a folder in use. Usage:
//   FolderHolder share|alone FOLDER PROGRAM
// Prints "held" and keeps the hold until its standard input closes; when the
// hold is refused, prints the refusal and ends with exit code 3.

#include "platform/instance/FolderHold.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    platform::instance::FolderHold hold(args.at(3));
    const bool held =
        args.at(1) == QStringLiteral("alone") ? hold.takeAlone(args.at(2)) : hold.share(args.at(2));
    if (!held) {
        std::printf("%s\n", hold.refusal(QStringLiteral("it")).toUtf8().constData());
        return 3;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// Stands for a program guarding its single instance. Usage: InstanceHolder NAME
// Takes the lock as a program starts; when it is taken by another, ends at once
// without a word (exit code 3). Otherwise prints "held" and keeps the lock until
// its standard input closes.

#include "platform/instance/InstanceLock.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2)
        return 64;
    platform::instance::InstanceLock lock(app.arguments().at(1));
    if (!lock.tryAcquire())
        return 3;
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

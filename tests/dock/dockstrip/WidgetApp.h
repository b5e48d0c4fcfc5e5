#pragma once
// The application object the bar's window tests need, made once for the
// test program.

#include <QApplication>

namespace bartest {

inline void ensureWidgetApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "dockstrip-window-test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

} // namespace bartest

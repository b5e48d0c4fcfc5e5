#pragma once
// The picture the launch bar shows for two seconds while it starts.

#include <QSplashScreen>

namespace dockstrip {

class Splash : public QSplashScreen {
    Q_OBJECT
public:
    static constexpr int kShowMs = 2000;
    Splash();

    // The picture, drawn rather than shipped as a file.
    static QPixmap picture();
};

} // namespace dockstrip

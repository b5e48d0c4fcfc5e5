// Icon names of a theme that keeps its symbolic pictures as
// "<name>.symbolic.png" (which Qt's own lookup does not read) find those
// pictures; a name the theme lacks gets a drawn picture, never none.

#include "viewers/common/ui/ViewerIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ViewerIconsTest, SymbolicPicturesOfTheThemeAreFound) {
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QDir root(themes.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("kavritest/16x16/ui")));
    QFile index(root.filePath(QStringLiteral("kavritest/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=kavritest\nDirectories=16x16/ui\n\n[16x16/ui]\nSize=16\n");
    index.close();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(
        red.save(root.filePath(QStringLiteral("kavritest/16x16/ui/tick-symbolic.symbolic.png"))));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("kavritest"));

    const QImage found = viewer::namedIcon(QStringLiteral("tick-symbolic")).pixmap(16).toImage();
    EXPECT_EQ(found.pixelColor(8, 8), QColor(Qt::red));
    const QIcon drawn = viewer::namedIcon(QStringLiteral("cross-symbolic"));
    EXPECT_FALSE(drawn.isNull());
    EXPECT_NE(drawn.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

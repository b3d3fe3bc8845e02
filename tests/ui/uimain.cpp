#include <QApplication>
#include <QTemporaryFile>

#include <gtest/gtest.h>

// Window tests need one application object for the whole run. Its screens are a desktop's and
// three laptops', side by side, the desktop's first. The last is a 1366 x 768 laptop's whose
// panel takes 44 px: the offscreen platform knows no panels, so its screen is what is left.
// The platform lists them by name, which keeps this order.
int main(int argc, char **argv)
{
    QTemporaryFile screens;
    if (!screens.open()) return 1;
    screens.write(R"({"screens": [
        {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080},
        {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768},
        {"name": "small", "x": 3286, "y": 0, "width": 1280, "height": 720},
        {"name": "with-panel", "x": 4566, "y": 0, "width": 1366, "height": 724}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

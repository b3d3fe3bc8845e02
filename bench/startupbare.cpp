// What Qt alone costs: an empty window of the configurator's size, started the same way.
#include <QApplication>
#include <QWidget>

#include "bench/startupprobe.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QWidget window;
    window.setFixedSize(1230, 715);
    return ShowAndReport(window);
}

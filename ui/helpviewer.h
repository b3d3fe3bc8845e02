#pragma once

#include <QTextBrowser>

#include <functional>

// The window's own help viewer, for a desktop that cannot show the help pages: a window of its
// own, no larger than a page needs or the screen allows, in which links between the pages work
// and web addresses go to openWebAddress (the window's way out to a browser).
class HelpViewer : public QTextBrowser {
    Q_OBJECT

public:
    HelpViewer(QWidget *parent, std::function<bool(const QUrl &)> openWebAddress);

    // Shows the page (a local file) and brings the viewer to the front.
    void ShowPage(const QUrl &page);
};

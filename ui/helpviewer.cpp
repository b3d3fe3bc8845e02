/*
 * Shows help pages in a separate top-level text browser. Clicked links are handled here: local
 * files load in the viewer and other addresses go to the given callback. ShowPage loads a page,
 * sizes the window on first showing and raises it.
 */
#include "ui/helpviewer.h"

#include <QScreen>

namespace {

constexpr QSize kViewerSize{900, 680};

} // namespace

HelpViewer::HelpViewer(QWidget *parent, std::function<bool(const QUrl &)> openWebAddress) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowFlags(Qt::Window);
    setOpenLinks(false); // a page's links are followed here, a web address goes out
    connect(this, &QTextBrowser::anchorClicked, this, [this, openWebAddress](const QUrl &link) {
        // A relative link resolves against the page shown now.
        const QUrl target = source().resolved(link);
        if (target.isLocalFile()) setSource(target);
        else openWebAddress(target);
    });
    connect(this, &QTextBrowser::sourceChanged, this, [this] {
        setWindowTitle(documentTitle().isEmpty() ? source().fileName() : documentTitle());
    });
}

void HelpViewer::ShowPage(const QUrl &page)
{
    setSource(page);
    // Only a hidden viewer is resized, so later pages keep the size it has. For example, a
    // 1280x720 available area bounds it to 1152x648, which gives 900x648.
    if (!isVisible()) {
        const QScreen *where = parentWidget() ? parentWidget()->screen() : screen();
        resize(where ? kViewerSize.boundedTo(where->availableGeometry().size() * 9 / 10) : kViewerSize);
    }
    show();
    raise();
    activateWindow();
}

#include "ui/helpviewer.h"

#include <QScreen>

namespace {

constexpr QSize kViewerSize{900, 680};

} // namespace

HelpViewer::HelpViewer(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowFlags(Qt::Window);
    setOpenExternalLinks(true); // http(s) links: the desktop's browser, where there is one
    connect(this, &QTextBrowser::sourceChanged, this, [this] {
        setWindowTitle(documentTitle().isEmpty() ? source().fileName() : documentTitle());
    });
}

void HelpViewer::ShowPage(const QUrl &page)
{
    setSource(page);
    if (!isVisible()) {
        const QScreen *where = parentWidget() ? parentWidget()->screen() : screen();
        resize(where ? kViewerSize.boundedTo(where->availableGeometry().size() * 9 / 10) : kViewerSize);
    }
    show();
    raise();
    activateWindow();
}

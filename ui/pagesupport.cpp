/*
 * Shared page helpers: a link-readiness check, a guard holding the kernel's Busy flag, error and
 * hex texts, and top-first line insertion.
 */
#include "ui/pagesupport.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

#include "device/hextext.h"
#include "link/kernelunit_v2.h"

bool LinkReady()
{
    return Kernel && Kernel->Opened && !Kernel->Busy;
}

BusyGuard::BusyGuard()
{
    Kernel->SetBusy(true);
}

BusyGuard::~BusyGuard()
{
    Kernel->SetBusy(false);
}

QString LastErrorText()
{
    return QString::fromStdString(Kernel->GetLastError());
}

QString HexText(const bytes &data)
{
    std::string text;
    BytesToHexText(text, data, data.size(), " ");
    return QString::fromStdString(text);
}

void InsertLineAtTop(QPlainTextEdit *output, const QString &line)
{
    QTextDocument *document = output->document();
    QTextCursor top(document);
    // A new cursor starts at the top, and the break keeps the new line apart from older ones; an
    // empty document gets no break, so no blank line trails.
    top.insertText(document->isEmpty() ? line : line + '\n');
}

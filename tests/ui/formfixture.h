#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "ui/munit.h"

// Failure messages show texts, not their UTF-16 code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A window under test: its own port folder, its help beside the test program, and hooks that
// record instead of opening dialogs or browsers.
class FormFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)creates the window, so a test can prepare the port folder or options first.
    void CreateForm();

    template <class T> T *Find(const QString &name)
    {
        T *child = form->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << "no control " << name.toStdString();
        return child;
    }
    QString Status(int panel);
    void Click(const QString &buttonName);
    // Writes text into the file at path and chooses it on the firmware page.
    void ChooseFirmwareFile(const QString &path, const QByteArray &text);
    // Links <portFolder>/name to target (a pty slave, say).
    void LinkPort(const QString &name, const QString &target);

    QTemporaryDir portFolder;
    TmFormOptions options;
    std::unique_ptr<TmForm> form;
    QList<QUrl> openedHelp;
    QList<QUrl> openedUrls;
    QStringList messages;
    QStringList dialogRequests; // title|filter|suffix of each file dialog asked for
    QString nextDialogAnswer;
};

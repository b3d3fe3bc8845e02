// Which help file F1 opens for a window language, among the help folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include "ui/helppage.h"

namespace {

struct HelpPageCase {
    const char *name;
    QStringList files; // folder number/relative path of each page there is
    const char *language;
    QString found; // folder number/relative path, empty: none
};

std::ostream &operator<<(std::ostream &out, const HelpPageCase &c) { return out << c.name; }

class HelpPageTest : public ::testing::TestWithParam<HelpPageCase> {};

TEST_P(HelpPageTest, FindsThePageInTheWindowsLanguageFirst)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QStringList folders = {root.filePath("0"), root.filePath("1")};
    for (const QString &file : GetParam().files) {
        const QString path = root.filePath(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile page(path);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    const QString found = FindHelpPage(folders, GetParam().language, "vparams");
    EXPECT_EQ(found.toStdString(),
              GetParam().found.isEmpty() ? std::string() : QDir(root.path()).absoluteFilePath(GetParam().found).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HelpPageTest,
    ::testing::Values(HelpPageCase{"Russian", {"0/vparams.html", "0/en/vparams.html"}, "ru", "0/vparams.html"},
                      HelpPageCase{"English", {"0/vparams.html", "0/en/vparams.html"}, "en", "0/en/vparams.html"},
                      // An English page anywhere comes before a Russian one in an earlier folder.
                      HelpPageCase{"EnglishInALaterFolder", {"0/vparams.html", "1/en/vparams.html"}, "en",
                                   "1/en/vparams.html"},
                      HelpPageCase{"EnglishMissing", {"1/vparams.html"}, "en", "1/vparams.html"},
                      HelpPageCase{"OtherPageOnly", {"0/en/index.html", "0/index.html"}, "en", ""},
                      HelpPageCase{"None", {}, "ru", ""}),
    [](const ::testing::TestParamInfo<HelpPageCase> &info) { return info.param.name; });

} // namespace

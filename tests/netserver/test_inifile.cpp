// The INI reader the command line uses for the window's settings files.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "netserver/inifile.h"
#include "tests/fixtures/tempfolder.h"

namespace {

struct IniCase {
    const char *name;
    std::string text;
    // Expected entries, keyed as section/key.
    std::map<std::string, std::string> values;
};

std::ostream &operator<<(std::ostream &out, const IniCase &c) { return out << c.name; }

class IniFileTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniFileTest, ReadsTheValuesAsWritten)
{
    TempFolder folder;
    // The file Write creates in the temporary folder is read back through its path.
    EXPECT_EQ(ReadIniFile(folder.Write("settings.ini", GetParam().text)), GetParam().values);
}

// Keys are stored as section/key, with General for keys before any section. Blanks, CR and a
// leading UTF-8 byte order mark are stripped, and quoted values lose their quotes and backslash
// escapes. Lines starting with ; or #, or lacking =, are skipped; a later value replaces an
// earlier one, and only the first = splits key from value.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniFileTest,
    ::testing::Values(
        IniCase{"Plain", "[netserver]\nbaseUrl=http://10.0.0.5:8080/api\ntoken=eyJ.a.b\n",
                {{"netserver/baseUrl", "http://10.0.0.5:8080/api"}, {"netserver/token", "eyJ.a.b"}}},
        IniCase{"BlanksAndCrLf", "  [netserver]  \r\n  token = abc  \r\n", {{"netserver/token", "abc"}}},
        IniCase{"QuotedWithEscapes", "[netserver]\ntoken=\"a \\\"b\\\\c\"\n", {{"netserver/token", "a \"b\\c"}}},
        IniCase{"CommentsAndLinesWithoutValue", "; note\n# note\n[netserver]\nnothing\ntoken=x\n",
                {{"netserver/token", "x"}}},
        IniCase{"KeyBeforeAnySection", "a=1\n[logo]\nurl=u\n", {{"General/a", "1"}, {"logo/url", "u"}}},
        IniCase{"LaterWins", "[netserver]\ntoken=old\n[netserver]\ntoken=new\n", {{"netserver/token", "new"}}},
        IniCase{"ByteOrderMark", "\xEF\xBB\xBF[netserver]\r\napplicationId=7\r\n", {{"netserver/applicationId", "7"}}},
        IniCase{"EqualsInsideTheValue", "[netserver]\nbaseUrl=http://h/api?a=b\n",
                {{"netserver/baseUrl", "http://h/api?a=b"}}}));

TEST(IniFile, MissingFileGivesNoValues)
{
    // A file that cannot be opened gives an empty map rather than an error.
    EXPECT_TRUE(ReadIniFile("/nonexistent/settings.ini").empty());
}

} // namespace

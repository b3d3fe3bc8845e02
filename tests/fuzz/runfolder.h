#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/fuzz/require.h"

// One temporary folder for the whole run of a target whose parser reads files, removed when the
// run ends normally. It lies under TMPDIR, which scripts/fuzz points at memory.
class RunFolder {
public:
    RunFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        root_ = pattern;
    }
    ~RunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    std::string Path(const std::string &name) const { return (root_ / name).string(); }

    // Writes content as the file name (replacing it) and gives its path.
    std::string Write(const std::string &name, const std::string &content) const
    {
        const std::string path = Path(name);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
        Require(static_cast<bool>(file.flush()), "the input file can be written");
        return path;
    }

private:
    std::filesystem::path root_;
};

// The whole of a file the parser under test wrote.
inline std::string FileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    Require(static_cast<bool>(file), "a file written can be read");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The folder of this run.
inline const RunFolder &Folder()
{
    static const RunFolder folder;
    return folder;
}

/*
 * Makes a unique folder under the system temporary directory with mkdtemp and, on destruction,
 * removes it with all its contents while ignoring any error. Path joins a name under that folder;
 * Write and Read move whole files as bytes, and Names lists the entries.
 */
#include "tests/firmware/tempfolder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "firmware-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer itself, so after success pattern holds the
    // path of the folder it created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempFolder::Path(const std::string &name) const
{
    return (root_ / name).string();
}

std::string TempFolder::Write(const std::string &name, const std::string &content) const
{
    const std::string path = Path(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // A failed open or write leaves the stream failed, so the flush check catches both and throws
    // instead of returning a path to a missing or short file.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TempFolder::Read(const std::string &name) const
{
    std::ifstream file(Path(name), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + Path(name));
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> TempFolder::Names() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(root_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

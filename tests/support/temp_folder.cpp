#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <system_error>

namespace trelvik::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix)
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
}

fs::path TempFolder::Write(const std::string& name, std::string_view bytes) const
{
    fs::path file = m_path / name;
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

} // namespace trelvik::test

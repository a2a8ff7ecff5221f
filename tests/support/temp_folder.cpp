#include "tests/support/temp_folder.h"

#include <fstream>
#include <random>
#include <system_error>

namespace trelvik::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix)
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        return;
    // create_directory fails on a name that exists: the folder is ours alone.
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(prefix) + "-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        fs::path candidate = base / name;
        if (fs::create_directory(candidate, error) && !error) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            m_path = candidate;
            return;
        }
    }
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

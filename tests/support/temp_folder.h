#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trelvik::test {

// A new folder of the test's own under the system's temporary folder, removed
// with everything in it when the object goes away.
class TempFolder {
public:
    // The folder is named `prefix` and six random characters.
    explicit TempFolder(std::string_view prefix = "trelvik-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made; Path() is empty then.
    bool Valid() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }
    std::string String() const { return m_path.string(); }

    // Writes `bytes` to the file `name` inside the folder (its parent folders
    // made as needed) and returns the file's path.
    std::filesystem::path Write(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace trelvik::test

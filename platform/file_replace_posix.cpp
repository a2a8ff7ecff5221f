#include "platform/file_replace.h"

#include "platform/language.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvik {

namespace {

// Names tried for the new file before giving up: each is taken only if no file has it.
constexpr int kNameAttempts = 100;

std::string Why(const char* step, int error)
{
    return FillText(Tr("%1：%2"), {Tr(step), std::strerror(error)});
}

// The new file, closed and removed unless it was renamed into place.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    // Creates a file beside `target` that no one else has; errno on failure.
    int Create(const std::filesystem::path& target)
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::filesystem::path name = target;
            name.replace_filename("." + target.filename().string() + "." + std::to_string(random() % 1000000000) +
                                  ".part");
            // 0666 less the umask, as any new file of the user's.
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = name.string();
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    // errno when closing failed: a network or full file system may report a lost write only here.
    int Close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }
    // In place: nothing left to remove.
    void Kept() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
};

int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

std::optional<std::string> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes)
{
    // Through a link, the file it names is replaced, not the link.
    std::error_code error;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, error))
        target = std::filesystem::weakly_canonical(path, error);
    if (error)
        target = path;

    NewFile file;
    if (int failed = file.Create(target))
        return Why(TrNoop("无法创建临时文件"), failed);
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(file.Fd(), old.st_mode & 07777) != 0)
        return Why(TrNoop("无法设置文件权限"), errno);
    if (int failed = WriteAll(file.Fd(), bytes))
        return Why(TrNoop("写入失败"), failed);
    if (::fsync(file.Fd()) != 0)
        return Why(TrNoop("写入磁盘失败"), errno);
    if (int failed = file.Close())
        return Why(TrNoop("写入磁盘失败"), failed);
    if (::rename(file.Path().c_str(), target.c_str()) != 0)
        return Why(TrNoop("无法替换原文件"), errno);
    file.Kept();
    // The rename itself reaches the disk with the folder; the file is in place either way.
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace trelvik

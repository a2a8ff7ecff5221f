#include "tests/support/reachable_copies.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace trelvik::test {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kReachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

} // namespace

ReachableCopies::ReachableCopies() : m_folder("trelvik-programs")
{
    std::error_code error;
    if (!m_folder.Valid())
        m_error = "could not make a folder under the temporary folder";
    else if (fs::permissions(m_folder.Path(), kReachable, error); error)
        m_error = "could not open " + m_folder.String() + " to other users: " + error.message();
}

std::string ReachableCopies::Add(const std::string& program)
{
    if (!m_error.empty())
        return {};
    fs::path copy = m_folder.Path() / fs::path(program).filename();
    std::error_code error;
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(copy, kReachable, error);
    if (error) {
        m_error = "could not copy " + program + ": " + error.message();
        return {};
    }
    return copy.string();
}

bool ReachableCopies::GiveTo(uid_t uid, gid_t gid)
{
    if (!m_error.empty())
        return false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder.Path(), error))
        if (::chown(entry.path().c_str(), uid, gid) != 0) {
            m_error = "could not hand " + entry.path().string() + " over: " + std::strerror(errno);
            return false;
        }
    if (::chown(m_folder.Path().c_str(), uid, gid) != 0) {
        m_error = "could not hand " + m_folder.String() + " over: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace trelvik::test

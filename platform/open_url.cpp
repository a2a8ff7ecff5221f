#include "platform/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace trelvik {

namespace {

constexpr const char* kOpener = "xdg-open";

} // namespace

bool OpenUrl(const std::string& url, std::string& error)
{
    if (url.empty() || url.front() == '-') {
        error = "not an address: " + url;
        return false;
    }
    std::string program = kOpener;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    int rc = ::posix_spawnp(&child, kOpener, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        error = std::string("cannot start ") + kOpener + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("lost track of ") + kOpener + ": " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    error = std::string(kOpener) + (WIFEXITED(status) ? " failed with exit code " + std::to_string(WEXITSTATUS(status))
                                                      : std::string(" ended abnormally"));
    return false;
}

} // namespace trelvik

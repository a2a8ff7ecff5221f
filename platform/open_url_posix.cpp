#include "platform/open_url.h"

#include "platform/settings.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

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
    // The opener and the browser it starts never see the device login.
    std::vector<std::string> environment = EnvironmentForChildren();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int rc = ::posix_spawnp(&child, kOpener, nullptr, nullptr, argv, envp.data());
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

#pragma once

#include "tests/support/temp_folder.h"

#include <sys/types.h>

#include <string>

namespace trelvik::test {

// Copies of the build's programs that another user (uid 65534, say) can run: the
// build tree may sit under a home folder of mode 0700, which that user cannot
// enter. The copies live in a folder of their own under the system's temporary
// folder and go away with this object. Our programs load nothing from the build
// tree, so a copy of the executable is all a run needs.
class ReachableCopies {
public:
    ReachableCopies();
    ReachableCopies(const ReachableCopies&) = delete;
    ReachableCopies& operator=(const ReachableCopies&) = delete;

    // Copies `program` into the folder and returns the copy's path; empty, with
    // LastError() saying why, when it could not.
    std::string Add(const std::string& program);

    // Hands the folder and the copies to `uid`/`gid`, for a process that drops to
    // that user itself and must still remove them when it ends.
    bool GiveTo(uid_t uid, gid_t gid);

    const std::string& LastError() const { return m_error; }

private:
    TempFolder m_folder;
    std::string m_error;
};

} // namespace trelvik::test

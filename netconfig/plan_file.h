#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// One device of an address plan: the MAC it is found by and what it is given.
struct PlanLine {
    std::size_t line = 0; // 1-based, in the file
    std::string mac;      // the list's form (NormalizeMac)
    uint32_t ip = 0;
    // Not given: the batch's own (the command's options, the form's fields).
    std::optional<uint32_t> mask;
    std::optional<uint32_t> gateway;
    std::optional<uint32_t> dns;
};

struct PlanFileError {
    std::size_t line = 0; // 0: the file as a whole
    std::string message;  // in the chosen language, naming the line
    bool unread = false;  // the file itself could not be read: no line was judged
};

struct PlanFile {
    std::vector<PlanLine> lines;
    std::optional<PlanFileError> error; // the first invalid line; `lines` is empty then
};

// An address plan as a spreadsheet exports it: CSV lines "mac,ip[,mask,gateway,dns]",
// an optional header line whose first field is "mac", blank lines and lines
// starting with '#' skipped, a field may stand in double quotes, an empty field is
// one not given. Each MAC and each address once. The first line that breaks a rule
// makes the whole plan invalid: a run sends nothing for half a plan.
PlanFile ParsePlanFile(std::string_view text);

// A plan bigger than this is no spreadsheet of devices.
inline constexpr std::size_t kMaxPlanFileBytes = std::size_t{16} << 20;

// Reads and parses the plan file at `path` (UTF-8). Only a regular file of at most
// kMaxPlanFileBytes is read, and it is opened without waiting: a FIFO or a device
// is refused at once (`unread`, with the reason), so a dialog may read a plan on
// its window thread.
PlanFile ReadPlanFile(const std::string& path);

} // namespace trelvik

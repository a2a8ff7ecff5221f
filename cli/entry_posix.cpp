#include "cli/program_entry.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A reader that goes away (trelvik-cli search | head) ends a write, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    return trelvik::cli::RunCli(argc, argv);
}

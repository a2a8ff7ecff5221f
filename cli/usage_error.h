#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

namespace trelvik::cli {

// What a parse that did not run a command comes to: help and the version are
// printed (exit 0); a command's own refusal keeps its code; anything else the
// command line got wrong is said in the chosen language with the usage line of
// the command it was for, exit 2.
int FinishParse(CLI::App& app, const CLI::ParseError& error, std::ostream& out, std::ostream& err);

} // namespace trelvik::cli

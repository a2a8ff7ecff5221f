#pragma once

namespace trelvik {

// Whether standard input is a terminal, so that a question can be answered.
bool StandardInputIsTerminal();

} // namespace trelvik

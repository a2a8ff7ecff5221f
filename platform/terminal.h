#pragma once

namespace trelvik {

// Whether standard input is a terminal, so that a question can be answered.
bool StandardInputIsTerminal();

// Whether standard output goes to a terminal (and so may redraw a line in place).
bool StandardOutputIsTerminal();

// Whether standard error goes to a terminal, where a status line may be drawn.
bool StandardErrorIsTerminal();

// The terminal's width in columns, or `fallback` when it cannot be read.
int StandardOutputColumns(int fallback = 80);

} // namespace trelvik

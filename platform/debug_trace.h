#pragma once

namespace trelvik {

// One diagnostic line on standard error when TRELVIK_DEBUG is set; nothing otherwise.
// Output longer than 1023 characters is cut. Never pass a secret.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool DebugTraceEnabled();

} // namespace trelvik

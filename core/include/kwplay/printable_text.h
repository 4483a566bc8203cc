// SPDX-License-Identifier: MIT
// Text from a file (song, instrument and file names) made safe to print on a
// terminal: nothing in it can move the cursor, clear the screen or set a title.
// Threading: any thread; it touches no shared state.
#pragma once

#include <string>
#include <string_view>

// Shows every byte that a terminal would act on as "\xNN" (lower-case hex):
// the C0 controls, DEL, the C1 controls (U+0080 to U+009F, each of their two
// bytes) and every byte that is not part of valid UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included). Everything else, valid
// UTF-8 characters of any script, stays as it is; so does a backslash.
std::string PrintableText(std::string_view text);

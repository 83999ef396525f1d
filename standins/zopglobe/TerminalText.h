// Document strings shown on a terminal: control characters (and bytes that
// are not UTF-8) are written as visible escapes, so that a name in a served
// document cannot move the cursor, retitle or clear the user's terminal.
#ifndef ZOPGLOBE_TERMINALTEXT_H
#define ZOPGLOBE_TERMINALTEXT_H 1

#include <string>

namespace zopglobe {

// C0 controls and DEL as \n, \r, \t or \xHH; C1 controls as \u00HH; a byte
// that starts no valid UTF-8 sequence as \xHH. With `keepLineBreaks`, line
// feeds and tabs stay as they are (multi-line messages).
std::string terminalText(const std::string& text, bool keepLineBreaks = false);

} // namespace zopglobe

#endif

// Text lines as the terminal gets them: a name can hold any byte but NUL,
// and a newline or an escape sequence in it would forge a line of the report
// or reach the terminal as a command.
#pragma once

#include <string>
#include <string_view>

namespace orvan {

// `text` with every control character (C0, DEL and the C1 range), every byte
// that is no part of a UTF-8 character and every backslash shown as ls -b
// shows them: \n, \r, \t, \a, \b, \f, \v, \\ and \ooo for the others.
// `keep_backslash` leaves backslashes as they are, where they separate the
// folders of a path. Text of printable characters comes back unchanged.
std::string ShownText(std::string_view text, bool keep_backslash = false);

// A line of the text report as the terminal gets it; where the system
// separates folders with backslashes, they stay as they are.
std::string Shown(std::string_view text);

// "ABOUT: TEXT", shown.
std::string ShownLine(std::string_view about, std::string_view text);

}  // namespace orvan

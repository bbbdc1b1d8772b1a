// The OS/2 system messages, by number.
//
// There is no system message file here: a small table holds the texts of the
// commonest OS/2 return codes, each with its "SYSnnnn: " prefix as the message
// library gives it. A number the table lacks has no text; callers supply their own
// fallback.
#pragma once

#include <string>

namespace platform {

// The text of system message `number`, without trailing white space. False when
// the table has no such message.
bool system_message(long number, std::string& text);

}  // namespace platform

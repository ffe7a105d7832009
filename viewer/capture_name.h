// The name the next capture is offered under: the last one's stem with its four-digit number
// advanced ("capture" -> "capture0001" -> "capture0002").
#pragma once

#include <string>

namespace qelt
{

// Advances name in place: folder (up to the last '/', '\\' or ':') + stem (up to the first '.'
// after the folder) with its number advanced, without extension. The number is read from the
// stem's last four characters when the stem is longer than four; a stem without one gets "0001"
// appended, otherwise the number plus one replaces them, zero-padded to four digits (9999 goes on
// as 10000). False, name unchanged, when name is empty.
bool nextCaptureName(std::string& name);

} // namespace qelt

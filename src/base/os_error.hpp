#pragma once

#include <string>

namespace moxvale {

// The text of an error the system reports: its message for `code`, then " (os error N)".
std::string os_error_text(int code);

}

#include "base/result.hpp"
#include "json/value.hpp"
#include "embedded/shell/config.hpp"

#include "base/result.hpp"
#include "json/value.hpp"

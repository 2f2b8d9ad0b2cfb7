#include "json/record.hpp"
#include "util/startup.hpp"

#include "widgets.hpp"

#include "app/config.hpp"
#include "http/client.hpp"
#include "runtime/worker_pool.hpp"
#include <embedded/app/toast_script.hpp>

#include "util/embedded_configs.hpp"

#include "base/failure_policy.hpp"
#include "util/startup.hpp"

namespace moxvale {

// Kept apart from the other start-up steps: only programs define the compiled-in texts, so code
// that links the rest (the unit tests) does not need them.
std::pair<VexaConfig, shell::ShellConfig> load_embedded_configs()
{
    auto configs = load_configs(compiled_app_config, compiled_shell_config);
    if (!configs)
        stop_program(configs.error().message);
    return std::move(*configs);
}

}

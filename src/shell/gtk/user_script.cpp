#include "shell/gtk/user_script.hpp"

#include "base/c_free.hpp"

#include <memory>

namespace moxvale::shell {

namespace {

    using UserScriptPtr = std::unique_ptr<WebKitUserScript, CFree<webkit_user_script_unref>>;

}

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world)
{
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    // The manager keeps a reference of its own; this one goes once the script is added.
    UserScriptPtr script(world ? webkit_user_script_new_for_world(source.c_str(), frames, when, world, nullptr, nullptr)
                               : webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}

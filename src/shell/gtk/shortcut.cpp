#include "shell/shortcut.hpp"

#include "base/failure_policy.hpp"
#include "shell/accelerator.hpp"

#include <algorithm>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>
#include <memory>
#include <vector>

namespace moxvale::shell {

namespace {

    // One registered shortcut. Kept for the rest of the process.
    struct Binding {
        std::function<void()> handler;
        // The hardware keys that carry the shortcut's key.
        std::vector<guint> keycodes;
        // Set from the press that ran the handler until the key is released.
        bool held { false };
    };

    std::vector<Binding*>& bindings()
    {
        static std::vector<Binding*> all;
        return all;
    }

    // While the shortcut's key is held, the X server repeats its press and the grab library reports
    // every repeat as a new press. A hold counts as one press, so the handler runs again only after
    // the key was let go. The releases come to the root window, where the grab is.
    GdkFilterReturn watch_releases(GdkXEvent* native, GdkEvent*, gpointer)
    {
        auto* event = static_cast<XEvent*>(native);
        if (event->type == KeyRelease) {
            for (auto* binding : bindings()) {
                if (std::ranges::find(binding->keycodes, event->xkey.keycode) != binding->keycodes.end())
                    binding->held = false;
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    void on_shortcut_pressed(const char*, void* data)
    {
        auto* binding = static_cast<Binding*>(data);
        if (binding->held)
            return;
        binding->held = true;
        // Nothing may unwind into the grab library's event filter: a handler that throws ends the
        // program the way any failure on the event loop does.
        try {
            binding->handler();
        } catch (...) {
            stop_in_callback("the global shortcut handler failed");
        }
    }

    std::vector<guint> keycodes_of(GdkDisplay* display, const std::string& keysym_name)
    {
        std::vector<guint> keycodes;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(
                gdk_keymap_get_for_display(display), gdk_keyval_from_name(keysym_name.c_str()), &keys, &count)) {
            for (gint i = 0; i < count; ++i)
                keycodes.push_back(keys[i].keycode);
            g_free(keys);
        }
        return keycodes;
    }

}

Result<> register_global_shortcut(const std::string& accelerator, std::function<void()> handler)
{
    auto parsed = parse_accelerator(accelerator);
    if (!parsed)
        return fail(parsed.error().message);

    // Global key grabs exist only on X11; a Wayland session offers no way to take them.
    auto* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return fail("global shortcuts need an X11 display, and this session's display is not X11");

    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        // The default "cooked" mode accepts a shortcut with Shift and then never reports its
        // presses. Raw mode matches the modifiers exactly against the unshifted key, which is the
        // form the accelerator reader produces.
        keybinder_set_use_cooked_accelerators(FALSE);
        gdk_window_add_filter(gdk_get_default_root_window(), watch_releases, nullptr);
        initialised = true;
    }
    if (!keybinder_supported())
        return fail("global shortcuts are not supported on this display");

    auto keystring = keybinder_accelerator(*parsed);
    auto binding = std::make_unique<Binding>(Binding { std::move(handler), keycodes_of(display, parsed->key) });
    // The grab fails when the key is not on the keyboard map or another client holds the same
    // shortcut; the library does not say which.
    if (!keybinder_bind(keystring.c_str(), on_shortcut_pressed, binding.get()))
        return fail("the shortcut \"" + accelerator + "\" could not be grabbed: its key is not on the keyboard, or "
            + "another program holds it");
    // Never unbound, so the binding lives for the rest of the process.
    bindings().push_back(binding.release());
    return {};
}

}

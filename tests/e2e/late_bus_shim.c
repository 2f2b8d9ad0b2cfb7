// Loaded into the program under test with LD_PRELOAD: the session bus that the tray-indicator
// library asks for arrives late, a second after the bus itself is ready. Other callers get their
// bus as usual. A loaded machine produces the same order now and then, when the thread that hands
// the bus over runs late; this makes that order certain.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*BusGetFunction)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);

typedef struct {
    GAsyncReadyCallback callback;
    gpointer user_data;
    GAsyncResult* result;
} LateAnswer;

static gboolean deliver_late(gpointer data)
{
    LateAnswer* answer = data;
    answer->callback(NULL, answer->result, answer->user_data);
    g_object_unref(answer->result);
    g_free(answer);
    return G_SOURCE_REMOVE;
}

static void hold_answer(GObject* source, GAsyncResult* result, gpointer data)
{
    (void)source;
    LateAnswer* answer = data;
    answer->result = g_object_ref(result);
    g_timeout_add(1000, deliver_late, answer);
}

static gboolean called_from_indicator_library(void* caller)
{
    Dl_info info;
    return dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "appindicator") != NULL;
}

void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    static BusGetFunction real_bus_get = NULL;
    if (!real_bus_get)
        real_bus_get = (BusGetFunction)dlsym(RTLD_NEXT, "g_bus_get");
    if (!callback || !called_from_indicator_library(__builtin_return_address(0))) {
        real_bus_get(bus_type, cancellable, callback, user_data);
        return;
    }
    LateAnswer* answer = g_new0(LateAnswer, 1);
    answer->callback = callback;
    answer->user_data = user_data;
    real_bus_get(bus_type, cancellable, hold_answer, answer);
}

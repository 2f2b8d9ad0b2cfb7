// The least a WebKitGTK program can do to show a site: one window holding one web view on the address
// given on the command line. The start-up benchmark runs it beside the product as the floor of the
// stack both are built on. Options change one web view setting each, to measure what it costs:
//
//   --hardware=never|always|on-demand    hardware acceleration policy
//   --cache=viewer|browser|document      cache model of the web context
//   --process=shared|multiple            process model of the web context
//   --prefetch-dns                       ask for the start address's host name before loading
//   --map-first                          map the window before the view is made and loads
//
// Without options every setting is WebKit's default.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Options {
    std::string url;
    std::optional<WebKitHardwareAccelerationPolicy> hardware;
    std::optional<WebKitCacheModel> cache;
    std::optional<WebKitProcessModel> process;
    bool prefetch_dns { false };
    bool map_first { false };
};

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument == "--hardware=never")
            options.hardware = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        else if (argument == "--hardware=always")
            options.hardware = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        else if (argument == "--hardware=on-demand")
            options.hardware = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
        else if (argument == "--cache=viewer")
            options.cache = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
        else if (argument == "--cache=browser")
            options.cache = WEBKIT_CACHE_MODEL_WEB_BROWSER;
        else if (argument == "--cache=document")
            options.cache = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
        else if (argument == "--process=shared")
            options.process = WEBKIT_PROCESS_MODEL_SHARED_SECONDARY_PROCESS;
        else if (argument == "--process=multiple")
            options.process = WEBKIT_PROCESS_MODEL_MULTIPLE_SECONDARY_PROCESSES;
        else if (argument == "--prefetch-dns")
            options.prefetch_dns = true;
        else if (argument == "--map-first")
            options.map_first = true;
        else if (!argument.starts_with("--") && options.url.empty())
            options.url = argument;
        else
            return std::nullopt;
    }
    if (options.url.empty())
        return std::nullopt;
    return options;
}

void prefetch_host(WebKitWebContext* context, const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return;
    if (const char* host = g_uri_get_host(uri))
        webkit_web_context_prefetch_dns(context, host);
    g_uri_unref(uri);
}

}

int main(int argc, char** argv)
{
    auto options = read_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [options] URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    if (options->cache)
        webkit_web_context_set_cache_model(context, *options->cache);
    if (options->process) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_set_process_model(context, *options->process);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (options->prefetch_dns)
        prefetch_host(context, options->url);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options->map_first)
        gtk_widget_show(window);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    if (options->hardware) {
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_settings_set_hardware_acceleration_policy(settings, *options->hardware);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options->url.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}

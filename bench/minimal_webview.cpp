// The least a WebKitGTK program can do to show a site: one window holding one web view on the address
// given on the command line. The start-up benchmark runs it beside the product as the floor of the
// stack both are built on, so it sets up its web view as the product does: a web context of its own
// whose website data and cookies persist in a folder under the user's data folder (the cache inside
// it), a user agent, a user content manager, and hardware acceleration off. Options change one
// setting each, to measure what it costs:
//
//   --user-agent=TEXT                    the user agent (the product's is passed by the benchmark)
//   --hardware=never|always|on-demand    hardware acceleration policy (never unless told)
//   --cache=viewer|browser|document      cache model of the web context
//   --process=shared|multiple            process model of the web context
//   --prefetch-dns                       ask for the start address's host name before loading
//   --map-first                          map the window before the view is made and loads
//   --downloads=FOLDER                   the web view's own downloads are written into FOLDER under
//                                        the name the web view suggests (the floor of the blob figure)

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
    std::string user_agent;
    WebKitHardwareAccelerationPolicy hardware { WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER };
    std::optional<WebKitCacheModel> cache;
    std::optional<WebKitProcessModel> process;
    bool prefetch_dns { false };
    bool map_first { false };
    std::string downloads;
};

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--user-agent="))
            options.user_agent = argument.substr(std::strlen("--user-agent="));
        else if (argument == "--hardware=never")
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
        else if (argument.starts_with("--downloads="))
            options.downloads = argument.substr(std::strlen("--downloads="));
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

gboolean decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer folder)
{
    std::string path
        = *static_cast<std::string*>(folder) + "/" + (suggested_filename ? suggested_filename : "download");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer folder)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), folder);
}

// The product keeps its website data in a folder named after it under the user's data folder, with
// the cache inside; a fresh data folder is a first start for both.
WebKitWebContext* make_web_context()
{
    std::string data_directory = std::string(g_get_user_data_dir()) + "/moxvale-floor";
    std::string cache_directory = data_directory + "/cache";
    std::string cookies = data_directory + "/cookies.sqlite";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_directory.c_str(), "base-cache-directory", cache_directory.c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
        cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    return context;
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

    WebKitWebContext* context = make_web_context();
    if (options->cache)
        webkit_web_context_set_cache_model(context, *options->cache);
    if (options->process) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_set_process_model(context, *options->process);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (options->prefetch_dns)
        prefetch_host(context, options->url);
    if (!options->downloads.empty())
        g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &options->downloads);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options->map_first)
        gtk_widget_show(window);

    WebKitSettings* settings = webkit_settings_new();
    if (!options->user_agent.empty())
        webkit_settings_set_user_agent(settings, options->user_agent.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_hardware_acceleration_policy(settings, options->hardware);
    G_GNUC_END_IGNORE_DEPRECATIONS
    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
        "user-content-manager", content_manager, nullptr));
    g_object_unref(settings);
    g_object_unref(content_manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options->url.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}

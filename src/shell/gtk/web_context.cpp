#include "shell/gtk/web_context.hpp"

#include "base/failure_policy.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/web_downloads.hpp"

#include <optional>
#include <string>
#include <system_error>

namespace moxvale::shell {

namespace {

    constexpr std::string_view not_found_page
        = "<!DOCTYPE html><html><head><title>Not Found</title></head><body><p>Not Found</p></body></html>";

    void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime_type,
        std::string_view bytes)
    {
        // The response keeps its own copy of the bytes, so it may outlive the table it was served from.
        auto data = GBytesPtr(g_bytes_new(bytes.data(), bytes.size()));
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data.get()));
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
        webkit_uri_scheme_response_set_status(response.get(), status, reason);
        webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    void serve_asset(WebKitURISchemeRequest* request, gpointer data)
    {
        try {
            const auto& assets = **static_cast<std::shared_ptr<const AssetTable>*>(data);
            const char* path = webkit_uri_scheme_request_get_path(request);
            auto found = assets.find(std::string_view(path ? path : ""));
            if (found == assets.end()) {
                respond(request, 404, "Not Found", "text/html", not_found_page);
                return;
            }
            respond(request, 200, "OK", found->second.mime_type, found->second.bytes);
        } catch (...) {
            stop_in_callback("serving a compiled-in asset failed");
        }
    }

    constexpr std::string_view domain_guard_file = "libmoxvale-domain-guard.so";

    // The folder that holds the web process's document.domain guard: lib/moxvale/web-extensions
    // beside the program's bin folder when installed, web-extensions beside the program in the
    // build folder.
    std::optional<std::filesystem::path> domain_guard_folder()
    {
        std::error_code error;
        auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return std::nullopt;
        auto beside = program.parent_path();
        for (const auto& folder :
            { beside.parent_path() / "lib" / "moxvale" / "web-extensions", beside / "web-extensions" }) {
            if (std::filesystem::is_regular_file(folder / domain_guard_file, error))
                return folder;
        }
        return std::nullopt;
    }

}

Result<std::string> resolve_start_address(std::string_view url)
{
    std::string text(url);
    // An address with a scheme is taken exactly as given, so the page loads what was configured
    // and not a normalised spelling of it.
    if (GCharPtr scheme { g_uri_parse_scheme(text.c_str()) })
        return text;
    std::string base = std::string(asset_origin) + "/";
    GError* raw_error = nullptr;
    GCharPtr resolved { g_uri_resolve_relative(base.c_str(), text.c_str(), G_URI_FLAGS_NONE, &raw_error) };
    GErrorPtr error { raw_error };
    if (!resolved)
        return fail("the start address \"" + text + "\" is no valid address: " + (error ? error->message : "unknown"));
    return std::string(resolved.get());
}

Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::filesystem::path& data_directory,
    std::shared_ptr<const AssetTable> assets, std::shared_ptr<const WebDownloads> downloads)
{
    // Without the guard a frame of another origin could join the trusted page through document.domain:
    // no page is shown without it.
    auto guard = domain_guard_folder();
    if (!guard)
        return fail("the web process guard " + std::string(domain_guard_file) + " is missing beside the program");
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (data_directory.empty()) {
        data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    } else {
        auto cache = data_directory / "cache";
        data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_directory.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        // Without a persistent store, cookies last only as long as the process.
        auto cookies = data_directory / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager.get()),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    auto context
        = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    webkit_web_context_set_web_extensions_directory(context.get(), guard->c_str());

    std::string scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_asset,
        new std::shared_ptr<const AssetTable>(std::move(assets)),
        [](gpointer data) { delete static_cast<std::shared_ptr<const AssetTable>*>(data); });
    // Assets are the program's own files: a page served from them is a secure context, as a
    // page from a local file would be.
    auto* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Only the assets' own pages may load them. A request from a page or frame of any other origin
    // is stopped in the web process: WebKit would otherwise carry its whole body into this process
    // before the handler runs, a way for any frame to make the program hold what it sends.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
    guard_web_view_downloads(context.get(), std::move(downloads));
    return context;
}

}

#include "http/client.hpp"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace moxvale::http {

namespace {

    template <auto Free> struct CFree {
        template <typename T> void operator()(T* p) const { Free(p); }
    };
    using CurlPtr = std::unique_ptr<CURL, CFree<curl_easy_cleanup>>;

    void initialize_curl_once()
    {
        // curl_global_init is not thread-safe; every reactor goes through here first.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    std::string network_error(std::string_view description) { return "Network Error: " + std::string(description); }

    void deliver(GetCallback& done, Result<Response> outcome)
    {
        try {
            done(std::move(outcome));
        } catch (...) {
            // A callback that throws loses its own result only; the other transfers go on.
        }
    }

}

struct Reactor::Transfer {
    CurlPtr easy;
    GetCallback done;
    Response response;
    char error_buffer[CURL_ERROR_SIZE] {};
    bool out_of_memory { false };

    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        try {
            // Every response of the chain (redirects, interim answers) starts with its status line;
            // only the last one counts.
            if (line.starts_with("HTTP/")) {
                transfer->response.reason.clear();
                transfer->response.body.clear();
                auto code_start = line.find(' ');
                if (code_start != std::string_view::npos) {
                    auto reason_start = line.find(' ', code_start + 1);
                    if (reason_start != std::string_view::npos) {
                        auto reason = line.substr(reason_start + 1);
                        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n'))
                            reason.remove_suffix(1);
                        transfer->response.reason = reason;
                    }
                }
            }
        } catch (...) {
            transfer->out_of_memory = true;
            return 0;
        }
        return size * count;
    }

    // Reserves the size the server announced, so a large body is not copied again and again while it
    // grows. The number comes from the server, so it is capped; a body that is larger still grows as
    // usual. Huge pages keep the first touch of that much fresh memory cheap.
    void reserve_announced_size()
    {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced <= 0)
            return;
        constexpr curl_off_t most_reserved = curl_off_t(1) << 30;
        auto& body = response.body;
        body.reserve(static_cast<std::size_t>(std::min(announced, most_reserved)));
        constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;
        auto begin = (reinterpret_cast<std::uintptr_t>(body.data()) + huge_page - 1) & ~(huge_page - 1);
        auto end = (reinterpret_cast<std::uintptr_t>(body.data()) + body.capacity()) & ~(huge_page - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        auto bytes = reinterpret_cast<const std::uint8_t*>(data);
        try {
            if (transfer->response.body.capacity() == 0)
                transfer->reserve_announced_size();
            transfer->response.body.insert(transfer->response.body.end(), bytes, bytes + size * count);
        } catch (...) {
            // Returning short makes curl end the transfer with a write error; nothing may unwind
            // through curl's frames.
            transfer->out_of_memory = true;
            return 0;
        }
        return size * count;
    }
};

Reactor::Reactor()
{
    initialize_curl_once();
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { run(); });
}

Reactor::~Reactor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    for (auto& transfer : m_transfers)
        curl_multi_remove_handle(m_multi, transfer->easy.get());
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
}

Reactor& Reactor::shared()
{
    static auto* reactor = new Reactor;
    return *reactor;
}

void Reactor::get(std::string url, GetOptions options, GetCallback done)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Request { std::move(url), options, std::move(done) });
    }
    curl_multi_wakeup(m_multi);
}

void Reactor::start(Request request)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->done = std::move(request.done);
    transfer->easy.reset(curl_easy_init());
    CURL* easy = transfer->easy.get();
    if (!easy) {
        deliver(transfer->done, tl::unexpected(Error { network_error(curl_easy_strerror(CURLE_FAILED_INIT)) }));
        return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // The address comes from the page: fetch only over HTTP, never local files or other schemes,
    // neither directly nor through a redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.options.max_redirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.options.low_speed_limit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.options.low_speed_time.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    auto added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
        deliver(transfer->done, tl::unexpected(Error { network_error(curl_multi_strerror(added)) }));
        return;
    }
    m_transfers.push_back(std::move(transfer));
}

void Reactor::finish(Transfer* transfer, int code)
{
    CURL* easy = transfer->easy.get();
    curl_multi_remove_handle(m_multi, easy);
    auto result = static_cast<CURLcode>(code);
    auto done = std::move(transfer->done);
    Result<Response> outcome;
    if (result == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        outcome = std::move(transfer->response);
    } else if (transfer->out_of_memory) {
        outcome = tl::unexpected(Error { network_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY)) });
    } else {
        // The error buffer holds curl's detailed description (host, port, bytes missing); the
        // generic text of the code stands in when curl left it empty.
        std::string_view detail(transfer->error_buffer);
        outcome = tl::unexpected(Error { network_error(detail.empty() ? curl_easy_strerror(result) : detail) });
    }
    auto it = std::find_if(
        m_transfers.begin(), m_transfers.end(), [transfer](const auto& held) { return held.get() == transfer; });
    if (it != m_transfers.end())
        m_transfers.erase(it);
    deliver(done, std::move(outcome));
}

void Reactor::run()
{
    for (;;) {
        std::deque<Request> requests;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            requests.swap(m_pending);
        }
        for (auto& request : requests) {
            try {
                start(std::move(request));
            } catch (...) {
                // Out of memory while setting up: this request is dropped unanswered.
            }
        }
        requests.clear();

        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            finish(transfer, message->data.result);
        }
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
}

}

#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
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

    GetFailure network_error(std::string_view description)
    {
        return GetFailure { false, "Network Error: " + std::string(description) };
    }

    void deliver(GetCallback& done, GetOutcome outcome)
    {
        try {
            done(std::move(outcome));
        } catch (...) {
            // A callback that throws loses its own result only; the other transfers go on.
        }
    }

    // libcurl hands the body over in pieces of at most this size. Measured on loopback into ext4,
    // 100 KiB pieces written as they come keep pace with `curl -o`.
    constexpr long body_piece_size = 100 << 10;

}

struct Reactor::Transfer {
    CurlPtr easy;
    BodyWriter write_body;
    GetCallback done;
    Response response;
    char error_buffer[CURL_ERROR_SIZE] {};
    // Until the blank line that ends a response head: a failure then happened inside the head.
    bool reading_head { true };
    // The final head had an error status; its body was not read.
    bool error_status { false };
    std::optional<Error> writer_error;
    bool out_of_memory { false };

    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        try {
            // Every response of the chain (redirects, interim answers) starts with its status line;
            // only the last one counts.
            if (line.starts_with("HTTP/")) {
                transfer->reading_head = true;
                transfer->response.reason.clear();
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
            } else if (line == "\r\n" || line == "\n") {
                transfer->reading_head = false;
                long status = 0;
                curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
                // An error page is not what was asked for: it is not read, and the transfer ends here.
                if (status >= 400) {
                    transfer->error_status = true;
                    return 0;
                }
            }
        } catch (...) {
            transfer->out_of_memory = true;
            return 0;
        }
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(data), size * count);
        try {
            if (auto written = transfer->write_body(piece); !written) {
                transfer->writer_error = std::move(written.error());
                return 0;
            }
        } catch (...) {
            // Returning short makes curl end the transfer with a write error; nothing may unwind
            // through curl's frames.
            transfer->out_of_memory = true;
            return 0;
        }
        return piece.size();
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

void Reactor::get(std::string url, GetOptions options, BodyWriter write_body, GetCallback done)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Request { std::move(url), options, std::move(write_body), std::move(done) });
    }
    curl_multi_wakeup(m_multi);
}

void Reactor::start(Request request)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->write_body = std::move(request.write_body);
    transfer->done = std::move(request.done);
    // The transfer, its body writer with it, is released before the caller hears of the failure.
    auto refuse = [&transfer](GetFailure failure) {
        auto done = std::move(transfer->done);
        transfer.reset();
        deliver(done, tl::unexpected(std::move(failure)));
    };
    // libcurl takes the address as a C string: one holding a NUL would be fetched cut short there.
    if (request.url.find('\0') != std::string::npos) {
        refuse(network_error("address contained an unexpected NUL byte"));
        return;
    }
    transfer->easy.reset(curl_easy_init());
    CURL* easy = transfer->easy.get();
    if (!easy) {
        refuse(network_error(curl_easy_strerror(CURLE_FAILED_INIT)));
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
    // Nothing of one download is kept for another: a connection of its own, closed at its end, and
    // no cached host look-up or TLS session.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, body_piece_size);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    auto added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
        refuse(network_error(curl_multi_strerror(added)));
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
    GetOutcome outcome;
    if (result == CURLE_OK || transfer->error_status) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        outcome = std::move(transfer->response);
    } else if (transfer->writer_error) {
        outcome = tl::unexpected(GetFailure { true, std::move(transfer->writer_error->message) });
    } else if (transfer->out_of_memory) {
        outcome = tl::unexpected(network_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    } else if (result == CURLE_OUT_OF_MEMORY && transfer->reading_head) {
        // libcurl refuses a header line longer than its limit with this code and no description.
        outcome = tl::unexpected(
            network_error("A response header line is longer than " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes"));
    } else {
        // The error buffer holds curl's detailed description (host, port, bytes missing); the
        // generic text of the code stands in when curl left it empty.
        std::string_view detail(transfer->error_buffer);
        outcome = tl::unexpected(network_error(detail.empty() ? curl_easy_strerror(result) : detail));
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

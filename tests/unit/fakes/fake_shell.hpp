#pragma once

#include "shell/app.hpp"
#include "shell/window.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moxvale::testing {

// A window without a display. It records every script handed to eval (the toasts) and every
// operation by name; all operations succeed unless `refuse` is set. Thread-safe.
class FakeWindow final : public shell::Window {
public:
    FakeWindow(std::string label, std::weak_ptr<shell::App> app);

    const std::string& label() const override { return m_label; }
    std::shared_ptr<shell::App> app() const override { return m_app.lock(); }

    Result<> show() override;
    Result<> hide() override;
    Result<> minimize() override;
    Result<> set_focus() override;
    Result<bool> is_visible() override;
    Result<bool> is_fullscreen() override;
    Result<> set_fullscreen(bool on) override;
    Result<> start_dragging() override;
    Result<> close() override;
    Result<> eval(std::string script) override;
    // Hands the download to the stand-in for the web view that `set_web_view` gave, on a thread of its
    // own as the event loop would; without one the download ends at once as failed.
    Result<> download_address(shell::AddressDownload download) override;

    // What the web view does with a download that the program starts.
    void set_web_view(std::function<void(shell::AddressDownload)> web_view);
    // The addresses handed to download_address, in order.
    std::vector<std::string> downloaded_addresses() const;

    std::vector<std::string> scripts() const;
    std::vector<std::string> operations() const;
    // Waits until at least `count` scripts were evaluated; false when `timeout` passed first.
    bool wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until eval was called at least `count` times, refused calls included.
    bool wait_for_eval_calls(std::size_t count, std::chrono::milliseconds timeout) const;

    void set_refuse(bool refuse);
    // Takes the first `accepted` scripts and refuses every later eval, as a shell does once its event
    // loop has ended in the middle of a download.
    void refuse_eval_after(std::size_t accepted);

private:
    Result<> record(std::string operation);

    std::string m_label;
    std::weak_ptr<shell::App> m_app;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_operations;
    std::vector<std::string> m_addresses;
    std::function<void(shell::AddressDownload)> m_web_view;
    bool m_visible { true };
    bool m_fullscreen { false };
    bool m_refuse { false };
    std::size_t m_evals_accepted { SIZE_MAX };
};

// Thrown by FakeApp::exit_now, so that a test can see the code instead of losing the process.
struct FakeExit {
    int code;
};

class FakeApp final : public shell::App {
public:
    static std::shared_ptr<FakeApp> make() { return std::make_shared<FakeApp>(); }

    // Adds a window under `label`, owned by this app.
    std::shared_ptr<FakeWindow> add_window(std::string label);
    void remove_window(const std::string& label);

    shell::WindowHandle get_window(std::string_view label) override;
    Result<> save_window_states() override;
    [[noreturn]] void exit_now(int code) override;

    int saved_states() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> m_windows;
    int m_saved_states { 0 };
};

}

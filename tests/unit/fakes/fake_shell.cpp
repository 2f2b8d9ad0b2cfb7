/*
 * Fakes of the shell's window and app for unit tests. FakeWindow logs every call by name under one
 * mutex and changes its visible and fullscreen flags only on success. It keeps evaluated scripts
 * and download addresses and wakes waiters through a condition variable, while set_refuse and
 * refuse_eval_after make calls fail. FakeApp keeps windows by label, each holding only a weak
 * pointer back, counts saved states, and turns exit_now into a thrown FakeExit.
 */
#include "fake_shell.hpp"

#include <algorithm>
#include <thread>

namespace moxvale::testing {

FakeWindow::FakeWindow(std::string label, std::weak_ptr<shell::App> app)
    : m_label(std::move(label))
    , m_app(std::move(app))
{
}

Result<> FakeWindow::record(std::string operation)
{
    // The name is logged before the refusal check, so refused calls still show up in operations().
    std::lock_guard lock(m_mutex);
    m_operations.push_back(std::move(operation));
    if (m_refuse)
        return fail("window refused " + m_operations.back());
    return {};
}

Result<> FakeWindow::show()
{
    auto result = record("show");
    // The flag changes only when the call was accepted; a refused show leaves the window as it
    // was.
    if (result) {
        std::lock_guard lock(m_mutex);
        m_visible = true;
    }
    return result;
}

Result<> FakeWindow::hide()
{
    auto result = record("hide");
    if (result) {
        std::lock_guard lock(m_mutex);
        m_visible = false;
    }
    return result;
}

Result<> FakeWindow::minimize() { return record("minimize"); }
Result<> FakeWindow::set_focus() { return record("set_focus"); }

Result<bool> FakeWindow::is_visible()
{
    // A refused query returns the window's error instead of the flag.
    if (auto result = record("is_visible"); !result)
        return tl::unexpected(result.error());
    std::lock_guard lock(m_mutex);
    return m_visible;
}

Result<bool> FakeWindow::is_fullscreen()
{
    if (auto result = record("is_fullscreen"); !result)
        return tl::unexpected(result.error());
    std::lock_guard lock(m_mutex);
    return m_fullscreen;
}

Result<> FakeWindow::set_fullscreen(bool on)
{
    auto result = record(on ? "set_fullscreen(true)" : "set_fullscreen(false)");
    if (result) {
        std::lock_guard lock(m_mutex);
        m_fullscreen = on;
    }
    return result;
}

Result<> FakeWindow::start_dragging() { return record("start_dragging"); }
Result<> FakeWindow::close() { return record("close"); }

Result<> FakeWindow::eval(std::string script)
{
    std::lock_guard lock(m_mutex);
    m_operations.push_back("eval");
    // With refuse_eval_after(2), the first two calls store their scripts and the third sees size 2
    // >= 2 and fails. The default SIZE_MAX never refuses.
    if (m_refuse || m_scripts.size() >= m_evals_accepted) {
        // Waiters are woken on refusal too, so wait_for_eval_calls counts refused calls as they
        // happen.
        m_changed.notify_all();
        return fail("window refused eval");
    }
    m_scripts.push_back(std::move(script));
    m_changed.notify_all();
    return {};
}

Result<> FakeWindow::download_address(shell::AddressDownload download)
{
    std::function<void(shell::AddressDownload)> web_view;
    {
        std::lock_guard lock(m_mutex);
        m_operations.push_back("download_address");
        // A refused download returns before its address is recorded and before any thread starts.
        if (m_refuse)
            return fail("window refused download_address");
        m_addresses.push_back(download.address);
        // The handler is copied under the lock and run outside it on a detached thread, so it can
        // call back into this window without deadlocking.
        web_view = m_web_view;
    }
    std::thread([web_view = std::move(web_view), download = std::move(download)]() mutable {
        if (web_view)
            web_view(std::move(download));
        else
            download.ended(fail("no web view"));
    }).detach();
    return {};
}

void FakeWindow::set_web_view(std::function<void(shell::AddressDownload)> web_view)
{
    std::lock_guard lock(m_mutex);
    m_web_view = std::move(web_view);
}

std::vector<std::string> FakeWindow::downloaded_addresses() const
{
    std::lock_guard lock(m_mutex);
    return m_addresses;
}

std::vector<std::string> FakeWindow::scripts() const
{
    std::lock_guard lock(m_mutex);
    return m_scripts;
}

std::vector<std::string> FakeWindow::operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

bool FakeWindow::wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_scripts.size() >= count; });
}

bool FakeWindow::wait_for_eval_calls(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(
        lock, timeout, [&] { return static_cast<std::size_t>(std::ranges::count(m_operations, "eval")) >= count; });
}

void FakeWindow::refuse_eval_after(std::size_t accepted)
{
    std::lock_guard lock(m_mutex);
    m_evals_accepted = accepted;
}

void FakeWindow::set_refuse(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse = refuse;
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label)
{
    // weak_from_this needs the app to be owned by a shared_ptr, which make() provides. The window
    // keeps only a weak pointer, so app and window don't keep each other alive. Adding the same
    // label again replaces the earlier window.
    auto window = std::make_shared<FakeWindow>(label, weak_from_this());
    std::lock_guard lock(m_mutex);
    m_windows[std::move(label)] = window;
    return window;
}

void FakeApp::remove_window(const std::string& label)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
}

shell::WindowHandle FakeApp::get_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    // The transparent std::less<> comparator lets a string_view be looked up without building a
    // string; an unknown label gives null.
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

Result<> FakeApp::save_window_states()
{
    std::lock_guard lock(m_mutex);
    // This only counts calls; no state is written anywhere.
    ++m_saved_states;
    return {};
}

// Throwing instead of exiting lets a test catch FakeExit and check the code.
void FakeApp::exit_now(int code) { throw FakeExit { code }; }

int FakeApp::saved_states() const
{
    std::lock_guard lock(m_mutex);
    return m_saved_states;
}

}

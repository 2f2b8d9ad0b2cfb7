#pragma once

#include "shell/bridge.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace moxvale::testing {

// What a command call was answered with: success or failure and the JSON text of the value.
struct Answer {
    bool success;
    std::string json;

    bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << (answer.success ? "success " : "failure ") << answer.json;
}

// Hands out Responders whose answers it collects, from any thread. It outlives late answers: the
// responders share its state.
class AnswerRecorder {
public:
    AnswerRecorder()
        : m_state(std::make_shared<State>())
    {
    }

    shell::Responder responder() const
    {
        return shell::Responder([state = m_state](bool success, std::string json) {
            std::lock_guard lock(state->mutex);
            state->answers.push_back(Answer { success, std::move(json) });
            state->changed.notify_all();
        });
    }

    std::vector<Answer> answers() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->answers;
    }

    // Waits until at least `count` answers arrived; false when `timeout` passed first.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, timeout, [&] { return m_state->answers.size() >= count; });
    }

    // The only answer, after waiting for it.
    std::optional<Answer> single(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        if (!wait_for(1, timeout))
            return std::nullopt;
        return answers().front();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Answer> answers;
    };
    std::shared_ptr<State> m_state;
};

}

/*
 * Sends at most one answer per responder: the first resolve or reject sets the shared atomic flag,
 * and every later call returns without sending, even from another thread. reject first wraps plain
 * text as a JSON string.
 */
#include "shell/bridge.hpp"

#include "json/writer.hpp"

#include <atomic>

namespace moxvale::shell {

struct Responder::State {
    Send send;
    std::atomic<bool> answered { false };
};

Responder::Responder(Send send)
    : m_state(std::make_shared<State>())
{
    m_state->send = std::move(send);
}

void Responder::resolve_json(std::string json)
{
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->send)
        m_state->send(true, std::move(json));
}

void Responder::reject_json(std::string json)
{
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->send)
        m_state->send(false, std::move(json));
}

void Responder::reject(std::string_view text)
{
    std::string json;
    json.reserve(text.size() + 2);
    json::write_string(json, text);
    reject_json(std::move(json));
}

}

#pragma once

#include "shell/window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moxvale::shell {

// The answer channel of one page command call. It answers at most once, from any thread; a second
// answer is ignored. Dropping it unanswered leaves the page's promise pending.
class Responder {
public:
    // `send` gets (success, answer as JSON text). The shell's bridge supplies it.
    using Send = std::function<void(bool success, std::string json)>;
    Responder() = default;
    explicit Responder(Send send);

    // Resolves the page's promise with a JSON value given as text ("null", "\"x\"", ...).
    void resolve_json(std::string json);
    // Rejects the page's promise with a JSON value given as text.
    void reject_json(std::string json);
    // Rejects with a string value; the text is JSON-escaped here.
    void reject(std::string_view text);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One page command call as the bridge hands it to the program's command handler.
struct CommandCall {
    // The command name exactly as the page gave it.
    std::string name;
    // The page's named arguments as the JSON text of one object, members in page order. It is
    // parsed by whoever handles the call, on a worker thread, never on the event loop.
    std::string arguments_json;
    // The window whose page made the call; the app handle is taken from it.
    WindowHandle window;
    Responder responder;
    // Bytes of `params.binary` that came beside the arguments text, which then lacks that member. The
    // GTK bridge leaves it empty: its script messages carry no buffers, so the page-side API writes an
    // ArrayBuffer or a typed array into the text as the array of numbers the host reads.
    std::optional<std::vector<std::uint8_t>> binary {};
};

using CommandHandler = std::function<void(CommandCall)>;

}

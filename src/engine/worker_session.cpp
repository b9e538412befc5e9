#include "worker_session_state.h"

#include <tuple>

namespace {

// Far deeper than any product answer, so a hostile depth is refused before it costs much.
constexpr size_t MAX_JSON_DEPTH = 256;
constexpr size_t INITIAL_JSON_CAPACITY = 64 * 1024;

} // namespace

WorkerSession::State::State()
{
    // Sets the depth bound for good: the parser keeps it when it grows. Should this first
    // allocation fail, the parser falls back to its default bound of 1024.
    std::ignore = parser.allocate(INITIAL_JSON_CAPACITY, MAX_JSON_DEPTH);
}

WorkerSession::WorkerSession()
    : m_state(std::make_unique<State>())
{ }

WorkerSession::~WorkerSession() = default;

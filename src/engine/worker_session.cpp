/*
 * Creates and destroys a session's State where its type is complete.
 */
#include "worker_session_state.h"

WorkerSession::WorkerSession()
    : m_state(std::make_unique<State>())
{ }

WorkerSession::~WorkerSession() = default;

#include "RunState.h"

namespace {

constexpr const char* RunStateNames[RunStateCount] = {"stEmpty", "stStopped", "stRunning", "stPaused"};

struct TTransition {
    TRunState From;
    TRunState To;
};

constexpr TTransition LegalTransitions[] = {
    {stEmpty, stStopped},   // a file was added
    {stStopped, stEmpty},   // the last file was removed, or Clear
    {stStopped, stRunning}, // Start: the engine has been built
    {stRunning, stPaused},  // the run loop found a pause request
    {stRunning, stStopped}, // end of stream, or a failed step
    {stPaused, stRunning},  // Resume
    {stPaused, stStopped},  // Reset
};

// Indexed by the state's value.
constexpr TRunStateControls StateControls[RunStateCount] = {
    {true, "Start", false, "Pause", false},   // stEmpty
    {true, "Start", true, "Pause", false},    // stStopped
    {false, "Running", false, "Pause", true}, // stRunning
    {false, "Resume", true, "Reset", true},   // stPaused
};

bool IsValid(TRunState state)
{
    const int index = static_cast<int>(state);
    return index >= 0 && index < RunStateCount;
}

} // namespace

const char* RunStateName(TRunState state)
{
    return IsValid(state) ? RunStateNames[static_cast<int>(state)] : "?";
}

bool IsLegalTransition(TRunState from, TRunState to)
{
    for (const TTransition& transition : LegalTransitions) {
        if (transition.From == from && transition.To == to)
            return true;
    }
    return false;
}

TRunStateControls RunStateControls(TRunState state)
{
    return StateControls[IsValid(state) ? static_cast<int>(state) : static_cast<int>(stEmpty)];
}

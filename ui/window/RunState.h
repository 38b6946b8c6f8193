// The window's run state, the legal moves between states and what each
// state does to the file controls and the two run buttons. Qt-free.
#pragma once

#include <cstdint>

enum TRunState : std::int8_t {
    stEmpty = 0,   // no files listed
    stStopped = 1, // files listed, no run in progress
    stRunning = 2, // a run is in progress
    stPaused = 3,  // a run is paused between two steps
};

inline constexpr int RunStateCount = 4;

// "stEmpty", "stStopped", "stRunning", "stPaused"
const char* RunStateName(TRunState state);
bool IsLegalTransition(TRunState from, TRunState to);

// The controls of a state: the file list with its six buttons, Start, Pause.
struct TRunStateControls {
    bool FileControlsEnabled;
    const char* StartCaption;
    bool StartEnabled;
    const char* PauseCaption;
    bool PauseEnabled;
};
TRunStateControls RunStateControls(TRunState state);

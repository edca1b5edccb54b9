// The player's threads' short waits between looks at a flag (any thread).
#pragma once

#include <chrono>
#include <thread>

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

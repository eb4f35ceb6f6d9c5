#pragma once
// Single instance per program folder: a lock file and a local socket in the
// user's runtime folder, keyed by the folder's real path. A second start on the
// same folder asks the first to raise its window and ends. Only runs with a
// window take part; headless runs neither take nor check the lock.

#include <cstdint>

enum class InstanceResult : int8_t { First = 0, OtherRunning = 1, Failed = -1 };

// Takes the folder's lock. When another run holds it, asks that run to raise
// its window and returns OtherRunning. Failed when the folder does not exist or
// no private runtime folder can be made. A holder that died leaves no lock.
InstanceResult instance_acquire(const char* program_folder);
// Takes the raise requests that arrived from later starts and returns how many
// were waiting; the message loop raises the window when there were any.
int32_t instance_poll();
// Lets the lock go and removes the lock file and the socket.
void instance_release();

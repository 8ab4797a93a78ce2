#pragma once

// Turns SDL's pending events into the thread's messages; installed as the
// input pump of PeekMessageW once video has started.

namespace platform::sdl {

// First shows every frame a device has presented since the last pump (so
// the text written after a Present goes with it), then queues, per event:
// key-down / key-up of Esc, Backspace, Tab, Enter, space, letters and digits
// as WM_KEYDOWN / WM_KEYUP with the virtual-key code, typed text as one
// WM_CHAR per character, a close request as WM_CLOSE, each for the window
// the event belongs to. Other events are dropped, and so is input that finds
// the queue full (window::MAX_POSTED_MESSAGES), as Windows drops it.
void PumpInput();

}  // namespace platform::sdl

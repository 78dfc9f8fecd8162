// A broken connection to the X server as an event of the program's, not its end. Xlib's default answer
// to a lost connection is exit() on whichever thread read it, which runs the program's static
// destructors on that thread while the others still use them. Here every connection the process opens
// gets an exit handler that returns, and the loss is recorded and reported.
#pragma once

namespace display {

// Installs the handlers for the process, once: the I/O error handler for all connections, the exit
// handler for every connection opened from then on, and SIGPIPE ignored (a write to the lost server
// would end the process). Call before the video system starts.
void WatchX11Connections();

// True once a connection to the X server broke.
bool X11ConnectionLost();

// Makes the calling thread (the one that runs the video system) stay in Xlib when it finds a connection
// broken, until the process ends: back in the video system it would go on with what the dead server
// "answered" (null visuals, a wait for an event that never comes). Other threads return from Xlib.
void KeepThisThreadOnX11ConnectionLoss();
// True once that thread stays there.
bool X11ThreadKept();

// Called, on the thread that found the connection broken and from inside Xlib, when the connection
// breaks and again when the video system's thread is kept: it may only do what is safe there (no Xlib
// call) and must not block. Null: none.
void SetX11ConnectionLossHook(void (*hook)());

}  // namespace display

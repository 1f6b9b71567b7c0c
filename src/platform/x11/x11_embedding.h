// The editor's presence in a Linux host: an Xlib child window of the host's window that shows
// the headless window tree's pixels, fed with the host's X events and timer through the
// host's Linux::IRunLoop. No thread of its own; everything runs on the host's UI thread.
#pragma once

#include "platform/types.h"
#include "vst3/irunloop.h"

namespace varnolith::platform::x11 {

// [main-thread] Opens an X connection, makes a width × height child of the X window `parent`
// and registers the connection and one timer with `runLoop`. Returns the headless stand-in
// window under which the editor creates its window, or null (no display, no such parent, or the
// run loop refused); on null nothing is left behind. Never call it on the audio thread.
HWND openEmbedding(unsigned long parent, Steinberg::Linux::IRunLoop* runLoop, int width, int height);

// [main-thread] Unregisters from the run loop, ends a chooser still open, destroys the X window,
// closes the connection and destroys the stand-in window (and what is left under it).
void closeEmbedding(HWND host);

// [main-thread] Embeddings open in the process.
int openEmbeddingCount();

}  // namespace varnolith::platform::x11

// The editor's presence in a Linux host: an Xlib child window of the host's window that shows
// the headless window tree's pixels, fed with the host's X events and timer through the
// host's Linux::IRunLoop. No thread of its own; everything runs on the host's UI thread.
//
// The child is an XEmbed client (_XEMBED_INFO version 0, mapped), so embedders that speak the
// protocol take it in. What it registers with the run loop (the X connection and one timer) stays
// registered from open to close: hosts walk their handler tables while calling them, so nothing
// leaves the run loop from inside a callback. The file chooser (the portal's bus connection or a
// chooser program's pipe) is polled by the timer.
#pragma once

#include "platform/types.h"
#include "vst3/irunloop.h"

namespace varnolith::platform::x11 {

// One open embedding, owned by the view that opened it; no process-wide table knows it.
class Embedding;

// [main-thread] Opens an X connection, makes a width × height child of the X window `parent`
// and registers the connection and one timer with `runLoop`. Returns the embedding, or null (no
// display, no such parent, or the run loop refused); on null nothing is left behind. Never call
// it on the audio thread.
Embedding* openEmbedding(unsigned long parent, Steinberg::Linux::IRunLoop* runLoop, int width, int height);

// [main-thread] The headless stand-in window under which the editor creates its window.
HWND embeddingHost(const Embedding& embedding);

// [main-thread] Resizes the X child window and the stand-in to width × height.
void resizeEmbedding(Embedding& embedding, int width, int height);

// [main-thread] Unregisters from the run loop, ends a chooser still open, destroys the X window,
// closes the connection, destroys the stand-in window (and what is left under it) and frees the
// embedding. Null is ignored.
void closeEmbedding(Embedding* embedding) noexcept;

}  // namespace varnolith::platform::x11

// What the editor host checks need of an X server: an Xvfb of their own, the host's window,
// its pixels, pointer input through XTest and the window manager's close request.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnolith::editorhost {

// 0x00RRGGBB pixels, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

bool loadPng(const std::string& path, Image& image);
bool savePng(const std::string& path, const Image& image);
// Pixels that differ inside `box` (clipped to both images); -1 when the sizes differ.
long differingPixels(const Image& a, const Image& b, Box box);
long differingPixels(const Image& a, const Image& b);
// Pixels of `shown` that differ from `reference` placed at (dx, dy) in it; with `only`, over the
// pixels it marks. Reference pixels outside `shown` count as differing when `uncoveredDiffer`.
long differingPixelsAt(const Image& shown, const Image& reference, int dx, int dy, bool uncoveredDiffer,
                       const std::vector<bool>* only = nullptr);
// The reference's flat pixels: those whose neighbours up to `radius` away share their colour. Away
// from text and edges, where two rasterisers agree.
std::vector<bool> flatPixels(const Image& reference, int radius);

// Xvfb on a free display, started with -noreset, with the XEmbed atoms created on its root as a
// desktop has them (the SDK's editor host looks them up "only if exists"). Our own connection
// stays open for the whole run.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool running() const noexcept { return display_ != nullptr; }
  const std::string& name() const noexcept { return name_; }
  Display* display() const noexcept { return display_; }

  // The mapped top-level window called `title` (a child of the root) once it is width × height
  // (0: any size); None after timeoutMs. `lastSize` tells what was seen last.
  ::Window waitForWindow(const std::string& title, int width, int height, int timeoutMs, std::string& lastSize);
  // The window's contents, children included.
  bool grab(::Window window, Image& image);
  // Where the innermost first descendant of `window` (the embedded editor) starts in it; 0, 0
  // without descendants.
  void embeddedOffset(::Window window, int& x, int& y);
  // Left button through XTest at window coordinates: a click, or a press, moves and a release.
  void click(::Window window, int x, int y);
  // `times` presses and releases of X button `button` (3 right, 4 wheel up) in quick succession.
  void press(::Window window, int x, int y, unsigned button, int times);
  void drag(::Window window, int x1, int y1, int x2, int y2);
  // WM_DELETE_WINDOW, as a window manager sends it when the user closes the window.
  void requestClose(::Window window);

 private:
  void pointerTo(::Window window, int x, int y);
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// A child process with its output in a file.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& log);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool started() const noexcept { return pid_ > 0; }
  bool alive();
  // Waits up to timeoutMs; the exit code, 128 + signal for a signal, -1 while still running.
  int wait(int timeoutMs);
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string log_;
};

}  // namespace varnolith::editorhost

/*
 * Drives a private Xvfb for editorhost-check: finding the host's window, grabbing it into 24-bit
 * Images, faking pointer input through XTest and asking the window to close as a window manager
 * would. It also loads and saves PNGs with cairo and counts differing pixels, optionally only over
 * the flat areas of a reference. Process starts the host with a merged environment and its output
 * in a log file. It reaps the child by polling, then keeps the exit status so that later wait()
 * and alive() calls answer from it.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

// Xvfb is started with the environment as it is, while Process merges given entries in front of
// it.
extern char** environ;

namespace varnolith::editorhost {

using Clock = std::chrono::steady_clock;

// Rows are read by cairo's stride, which may pad them. Masking with 0xFFFFFF drops alpha so pixels
// compare with grabbed ones. A failed load still yields a surface, which is destroyed.
bool loadPng(const std::string& path, Image& image) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(surface);
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < image.width; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = row[x] & 0xFFFFFF;
    }
  }
  cairo_surface_destroy(surface);
  return ok;
}

// mark_dirty must follow writing straight into the surface's memory, or cairo may write stale data
// to the PNG.
bool savePng(const std::string& path, const Image& image) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) row[x] = image.at(x, y);
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Counts differing pixels inside a half-open box clipped to a's bounds, so {17, 360, 925, 445}
// covers 908 x 85 pixels. Sizes that differ give -1, which counts as a change wherever callers
// test for nonzero.
long differingPixels(const Image& a, const Image& b, Box box) {
  if (a.width != b.width || a.height != b.height) return -1;
  long differing = 0;
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, a.height); ++y) {
    for (int x = std::max(box.left, 0); x < std::min(box.right, a.width); ++x) differing += a.at(x, y) != b.at(x, y);
  }
  return differing;
}

long differingPixels(const Image& a, const Image& b) { return differingPixels(a, b, {0, 0, a.width, a.height}); }

// Reference pixel (x, y) is compared with shown pixel (x + dx, y + dy). With `only`, pixels
// outside the mask are skipped. Reference pixels falling past shown's right or bottom edge count
// as different only when uncoveredDiffer is true. That lets the Linux host, whose border clips the
// last column and row at offset (1, 1), compare just the covered part.
long differingPixelsAt(const Image& shown, const Image& reference, int dx, int dy, bool uncoveredDiffer,
                       const std::vector<bool>* only) {
  long differing = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      if (only && !(*only)[static_cast<std::size_t>(y) * reference.width + x]) continue;
      if (x + dx >= shown.width || y + dy >= shown.height) {
        differing += uncoveredDiffer;
      } else {
        differing += shown.at(x + dx, y + dy) != reference.at(x, y);
      }
    }
  }
  return differing;
}

// A pixel is flat when the whole (2r+1) x (2r+1) square centred on it has one colour, so radius 3
// means a 7 x 7 square. Pixels within `radius` of any edge are never flat.
std::vector<bool> flatPixels(const Image& reference, int radius) {
  const int w = reference.width;
  const int h = reference.height;
  // Runs of one colour along each row, then along each column of those.
  std::vector<bool> rows(static_cast<std::size_t>(w) * h, false);
  for (int y = 0; y < h; ++y) {
    for (int x = radius; x < w - radius; ++x) {
      bool same = true;
      for (int i = -radius; i <= radius && same; ++i) same = reference.at(x + i, y) == reference.at(x, y);
      rows[static_cast<std::size_t>(y) * w + x] = same;
    }
  }
  std::vector<bool> flat(rows.size(), false);
  for (int y = radius; y < h - radius; ++y) {
    for (int x = 0; x < w; ++x) {
      bool same = true;
      for (int i = -radius; i <= radius && same; ++i) {
        same = rows[static_cast<std::size_t>(y + i) * w + x] && reference.at(x, y + i) == reference.at(x, y);
      }
      flat[static_cast<std::size_t>(y) * w + x] = same;
    }
  }
  return flat;
}

XServer::XServer() {
  // Xvfb picks a free display and writes its number to -displayfd once it accepts clients.
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Xvfb writes its display number and a newline to the -displayfd descriptor, which is the pipe's
  // write end inherited across the spawn.
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0",
                                   "2100x1400x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int failed = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  pollfd ready{fds[0], POLLIN, 0};
  while (!failed && ::poll(&ready, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (failed || number.empty()) {
    // If Xvfb started but sent no number, it is terminated and reaped, and pid_ of -1 keeps the
    // destructor from signalling it again.
    if (!failed) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  name_ = ":" + number;
  // The host's windows may go at any moment (a host that crashed, say): a request naming one is
  // then answered with an error, which only means "no such window".
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) return;
  // What `xprop -root -f _XEMBED_INFO 32c -set _XEMBED_INFO 0` does, and the same for _XEMBED.
  for (const char* atomName : {"_XEMBED_INFO", "_XEMBED"}) {
    const Atom atom = XInternAtom(display_, atomName, False);
    const long zero = 0;
    XChangeProperty(display_, DefaultRootWindow(display_), atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  }
  // Creation, mapping and resizing of top-level windows now arrive as events, and these wake the
  // poll in waitForWindow.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

XServer::~XServer() {
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

::Window XServer::waitForWindow(const std::string& title, int width, int height, int timeoutMs,
                                std::string& lastSize) {
  // Looks only at the root's direct children that are viewable and carry exactly `title`. A width
  // or height of 0 accepts any size. lastSize keeps the size of the last window with the title,
  // even one of the wrong size, for the failure message.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Events are discarded, since they serve only to wake the poll below.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = None;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == None; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (!XFetchName(display_, children[i], &name) || !name) continue;
        if (title == name) {
          lastSize = std::to_string(attributes.width) + " x " + std::to_string(attributes.height);
          if ((width == 0 || attributes.width == width) && (height == 0 || attributes.height == height)) {
            found = children[i];
          }
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
    if (found != None) return found;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return None;
    // Woken by the next map, resize or new window, or after a short while (a title set later).
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
}

// The whole window is copied, including any border of the host's own, and each pixel is masked to
// 24 bits. It returns false if the window is gone.
bool XServer::grab(::Window window, Image& image) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  XImage* shot = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!shot) return false;
  image.width = attributes.width;
  image.height = attributes.height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      image.pixels[static_cast<std::size_t>(y) * image.width + x] =
          static_cast<std::uint32_t>(XGetPixel(shot, x, y)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(shot);
  return true;
}

// Descends through the first child at each level to a window with no children, then gives that
// window's origin in `window`'s coordinates. With no child at all the offset is (0, 0).
void XServer::embeddedOffset(::Window window, int& x, int& y) {
  ::Window inner = window;
  for (;;) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window next = None;
    if (XQueryTree(display_, inner, &root, &parent, &children, &count) && count > 0) next = children[0];
    if (children) XFree(children);
    if (next == None) break;
    inner = next;
  }
  ::Window child = 0;
  XTranslateCoordinates(display_, inner, window, 0, 0, &x, &y, &child);
}

void XServer::pointerTo(::Window window, int x, int y) {
  int rootX = 0;
  int rootY = 0;
  ::Window child = 0;
  // XTest moves the pointer in root coordinates, so the window position is translated first.
  // Screen -1 means the current screen.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  XSync(display_, False);
}

void XServer::click(::Window window, int x, int y) { press(window, x, y, 1, 1); }

// Button 4 is the wheel's notch up, so `times` counts notches. Button 1 pressed twice is a
// double-click, and button 3 is a right-click.
void XServer::press(::Window window, int x, int y, unsigned button, int times) {
  pointerTo(window, x, y);
  for (int i = 0; i < times; ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  XSync(display_, False);
}

// The button is held through eight moves, each 1/8 of the way. From x 900 to 300 each move is 75
// px, and the last lands exactly on (x2, y2).
void XServer::drag(::Window window, int x1, int y1, int x2, int y2) {
  pointerTo(window, x1, y1);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  constexpr int kMoves = 8;
  for (int i = 1; i <= kMoves; ++i) {
    pointerTo(window, x1 + (x2 - x1) * i / kMoves, y1 + (y2 - y1) * i / kMoves);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a hand's pace, not one burst
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

// Sends WM_DELETE_WINDOW in a WM_PROTOCOLS client message, as a window manager does when a user
// closes a window.
void XServer::requestClose(::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& log)
    : log_(log) {
  // Given entries come first, and each inherited variable is added only if no given entry starts
  // with its NAME=, so DISPLAY and PATH given here win. An inherited entry without '=' has an
  // empty key, which every given entry matches, so it is dropped.
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& mine) { return mine.rfind(key, 0) == 0; })) {
      env.push_back(entry);
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // stderr shares the truncated log with stdout, so output() returns both in the order written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Unlike Xvfb, args[0] is taken as a path with no PATH search. Any spawn failure leaves pid_ at
  // -1.
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  // A child still running when its Process goes away is killed and reaped.
  if (pid_ > 0 && wait(0) < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Process::alive() { return pid_ > 0 && wait(0) < 0; }

// Polls every 10 ms and returns -1 while the child still runs at the deadline. wait(0) checks
// once. Otherwise it returns the exit code, or 128 plus the signal for a killed child, so SIGSEGV
// gives 139. That value is cached and returned for every later call.
int Process::wait(int timeoutMs) {
  if (pid_ <= 0) return status_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Reads the whole log as it stands, even while the child is still writing to it.
std::string Process::output() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace varnolith::editorhost
